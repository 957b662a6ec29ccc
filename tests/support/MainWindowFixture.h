#pragma once

#include "CommandPrinters.h"
#include "SampleConfiguration.h"
#include "uEmulatedHidController.h"
#include "ufMain.h"

#include <gtest/gtest.h>

#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

class QTreeWidget;

// Readable failure output for Qt strings (found by argument-dependent lookup).
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace tessaro::test {

struct TShownMessage {
    TMessageKind Kind;
    QString Text;
};

inline constexpr std::uint16_t kMatchingVendorID = 0x2047;
inline constexpr std::uint16_t kMatchingProductID = 0x0301;

TEmulatedHidDevice::TIdentity Identity(const std::string& serial, std::uint16_t vendorID = kMatchingVendorID,
                                       std::uint16_t productID = kMatchingProductID);

// The real main window over an emulated controller; messages are recorded
// instead of shown.
class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

public:
    // A control of the window by its name; throws (failing the test) when absent.
    template <class TWidget>
    [[nodiscard]] TWidget& Control(const char* name) const
    {
        auto* widget = Window->findChild<TWidget*>(QString::fromLatin1(name));
        if (widget == nullptr) {
            throw std::runtime_error(std::string("no control ") + name);
        }
        return *widget;
    }
    [[nodiscard]] QTreeWidget& List() const;

    // Plugs a device in and lets the list be rebuilt.
    TEmulatedHidDevice& PlugIn(const std::string& serial,
                               const TKorvanWifiConfiguration& configuration = SampleConfiguration(),
                               std::uint16_t vendorID = kMatchingVendorID,
                               std::uint16_t productID = kMatchingProductID);
    // Clicks, then lets queued handlers run.
    void Click(const char* buttonName);
    // Clicks the row as a user would; the queued focus handler loads it.
    void FocusRow(int index);
    // Replaces the text of an edit by typing.
    void Type(const char* editName, const QString& text);

    [[nodiscard]] std::vector<bool> HiddenRows() const;
    [[nodiscard]] QStringList RowTexts(int index) const;
    [[nodiscard]] QStringList MessageTexts() const;

    std::unique_ptr<TfrmMain> Window;
    TEmulatedHidController* Controller = nullptr;
    std::vector<TShownMessage> Messages;
};

} // namespace tessaro::test
