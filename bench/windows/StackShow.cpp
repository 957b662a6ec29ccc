// stack-show: the read of tessaro-cli.exe show through the program's own
// layers, without its option parsing and printing: the platform controller
// lists the devices, Open() opens the first 2047:0301 one, and
// ReadConfiguration exchanges through THidDevice. Prints the SSID; exits 0
// when it read one. Timed against plain-show.exe by show-under-wine.sh.
#include "uConfigurationCommands.h"
#include "uDeviceAccess.h"
#include "uHidController.h"
#include "uHidDevice.h"

#include <QCoreApplication>

#include <cstdio>
#include <memory>
#include <string>

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    const std::unique_ptr<tessaro::THidController> controller = tessaro::CreatePlatformHidController();
    std::unique_ptr<tessaro::THidPlatformDevice> device;
    controller->SetOnEnumerate([&](tessaro::THidPlatformDevice& listed, int) {
        if (!tessaro::IsModule(listed.Info().VendorID, listed.Info().ProductID)) {
            return true;
        }
        tessaro::THidOpenError error = tessaro::THidOpenError::None;
        device = controller->Open(listed.Info(), error);
        return false;
    });
    controller->Enumerate();
    if (!device) {
        std::fprintf(stderr, "stack-show: no 2047:0301 device\n");
        return 3;
    }
    device->SetInputQueueDepth(tessaro::kInputQueueDepth);
    tessaro::THidDevice wrapper;
    wrapper.SetDevice(device.get());
    const tessaro::TReadResult read = tessaro::ReadConfiguration(&wrapper, tessaro::TExchangeTiming{});
    wrapper.SetDevice(nullptr);
    if (!read.Succeeded()) {
        std::fprintf(stderr, "stack-show: no reply\n");
        return 1;
    }
    const std::string ssid(read.Configuration.SSID.begin(), read.Configuration.SSID.end());
    std::printf("SSID: %s\n", ssid.c_str());
    return 0;
}
