// The tests of the Windows backend, run under Wine. The same program plays
// the other program of the lock tests:
//   --hold-device-lock NAME TOKEN release|abandon   (see TLockHolderProcess)
//   --hold-device SERIAL   claims the device, prints "held", and lets go
//                          when its standard input ends
#include "Wait.h"
#include "WinTestProcess.h"
#include "uHidController.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <windows.h>

#include <shellapi.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <memory>

namespace {

int HoldDevice(const char* serial)
{
    std::unique_ptr<tessaro::THidController> controller = tessaro::CreatePlatformHidController();
    std::unique_ptr<tessaro::THidPlatformDevice> device;
    controller->SetOnEnumerate([&](tessaro::THidPlatformDevice& listed, int) {
        if (listed.Info().SerialNumber != serial) {
            return true;
        }
        tessaro::THidOpenError error = tessaro::THidOpenError::None;
        device = controller->Open(listed.Info(), error);
        return false;
    });
    controller->Enumerate();
    if (!device || device->ClaimForExchange(std::chrono::milliseconds(0)) != tessaro::TDeviceClaim::Claimed) {
        std::fprintf(stderr, "cannot hold %s\n", serial);
        return 3;
    }
    std::printf("held\n");
    std::fflush(stdout);
    while (std::getchar() != EOF) {
    }
    device->ReleaseExchange();
    return 0;
}

// winebus lists the test bed's nodes on a thread of its own once the session
// has started: the first program of a session may start before they are
// there. (A real Windows lists its devices long before anyone logs in.)
class TDevicesListed : public testing::Environment {
public:
    void SetUp() override
    {
        const auto listed = [] {
            const std::unique_ptr<tessaro::THidController> controller = tessaro::CreatePlatformHidController();
            bool module = false;
            controller->SetOnEnumerate([&](tessaro::THidPlatformDevice& device, int) {
                module = module || device.Info().VendorID == 0x2047;
                return !module;
            });
            controller->Enumerate();
            return module;
        };
        // A whole enumeration each time: a pause between them.
        ASSERT_TRUE(tessaro::test::PollUntil(listed, [] { ::Sleep(50); }))
            << "no 2047:0301 device: run inside tessaro-demo";
    }
};

} // namespace

int main(int argc, char** argv)
{
    int wideCount = 0;
    wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &wideCount);
    if (wide != nullptr && wideCount == 5 && std::wcscmp(wide[1], tessaro::TLockHolderProcess::kHolderOption) == 0) {
        return tessaro::TLockHolderProcess::RunHolder(wide[2], wide[3], wide[4]);
    }
    ::LocalFree(wide);
    QCoreApplication application(argc, argv);
    if (argc == 3 && std::strcmp(argv[1], "--hold-device") == 0) {
        return HoldDevice(argv[2]);
    }
    testing::InitGoogleTest(&argc, argv);
    testing::AddGlobalTestEnvironment(new TDevicesListed);
    return RUN_ALL_TESTS();
}
