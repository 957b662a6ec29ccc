#pragma once

#include "uByteString.h"
#include "uConfigurationChange.h"
#include "uConfigurationCommands.h"
#include "uKorvanWifiConfiguration.h"

#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class QTreeWidgetItem;

namespace tessaro {

class TDeviceListPolicy;
class THidController;
class THidDevice;
class THidPlatformDevice;
class TfAbout;

namespace Ui {
class TfrmMain;
}

enum class TMessageKind {
    Information, // a plain box with OK
    Error,       // the standard error box
};

// Device bytes as the edits show them: UTF-8 where the bytes are valid UTF-8,
// otherwise one character per byte.
[[nodiscard]] QString BytesToText(TByteView bytes);
// The bytes to send for an edit's text. While the text still shows exactly the
// bytes that were read, those bytes, so an untouched field goes back byte for
// byte. An edited field goes back in the decoding its read bytes were shown
// with, so the characters the user did not touch keep their bytes: one byte
// per character for a field shown as Latin-1 while every character fits in
// one, else UTF-8.
[[nodiscard]] TByteString TextToBytes(const QString& text, TByteView readBytes);
// "%.4X/%.4X": 2047/0301.
[[nodiscard]] QString VidPidText(std::uint16_t vendorID, std::uint16_t productID);
// Ctrl + double-click with the left button; other keys held as well do not matter.
[[nodiscard]] bool IsShowAllGesture(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers, bool doubleClick);

// The one main window: the device list on the right, the WiFi configuration of
// the focused device on the left, the button bar below.
class TfrmMain : public QWidget {
    Q_OBJECT
public:
    // Creates the HID controller, owned by the window (Qt parent).
    using TControllerFactory = std::function<THidController*(QObject* owner)>;
    // Every message of the window goes through here; the default shows a modal box.
    using TMessageSink = std::function<void(TMessageKind kind, const QString& text)>;

    explicit TfrmMain(TControllerFactory createController, QWidget* owner = nullptr);
    ~TfrmMain() override;
    TfrmMain(const TfrmMain&) = delete;
    TfrmMain& operator=(const TfrmMain&) = delete;

    // An empty sink restores the modal boxes.
    void SetMessageSink(TMessageSink sink);

    // The THidDevice of the focused row, or none.
    [[nodiscard]] THidDevice* GetSelectedDevice() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    // Handlers; the connections run each behind Guarded, which turns an
    // escaping error into the error box.
    void btnScanClick();
    void btnLoadClick();
    void btnSaveClick();
    void btnAboutClick();
    void btnCloseClick();
    void FormCreate(const TControllerFactory& createController);
    void HidCtlDeviceChange();
    bool HidCtlEnumerate(THidPlatformDevice& device, int index);
    [[nodiscard]] QString vstDeviceGetText(QTreeWidgetItem* row, int column) const;
    void vstDeviceFocusChanged();
    void vstDeviceFreeNode(QTreeWidgetItem* row);
    void pnlButtonsMouseDown(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers, bool doubleClick);
    // Lists every HID device until the list is rebuilt (the gesture, or Ctrl+Shift+A).
    void ShowEveryDevice();
    void edtPassChange();
    void chbShowCharactersClick();

    void ConfigurationToForm(const TKorvanWifiConfiguration& configuration);
    // The record to send, or none with the reason in problem and the edit it names in problemField.
    [[nodiscard]] std::optional<TKorvanWifiConfiguration> FormToConfiguration(QString& problem,
                                                                              QWidget*& problemField) const;

    // The serial of the focused row, or 0.
    [[nodiscard]] std::uint64_t FocusedRowSerial() const;
    void ClearDeviceList();
    void UpdateLoadSave();
    [[nodiscard]] bool HasVisibleRow() const;
    // The failure text, with the cause added when another program holds the
    // device or the device node may not be opened.
    [[nodiscard]] QString FailureText(const QString& text, THidDevice* device, TExchangeFailure failure) const;
    // A refused change in the window's words.
    [[nodiscard]] static QString ProblemText(const TChangeProblem& problem);
    void ShowMessage(TMessageKind kind, const QString& text);
    template <class THandler>
    void Guarded(THandler&& handler);

    std::unique_ptr<Ui::TfrmMain> Ui_;
    THidController* HidCtl_ = nullptr; // owned as a Qt child
    TfAbout* fAbout_ = nullptr;        // owned as a Qt child; built on first use
    TMessageSink MessageSink_;
    bool Centred_ = false;

    // Which devices stay open, how focus and plug bursts merge, which exchange
    // may start; made with the controller.
    std::unique_ptr<TDeviceListPolicy> Policy_;

    // What the last successful load showed, so that untouched fields are sent back as read.
    TByteString ReadSSID_;
    TByteString ReadPassword_;
    std::uint8_t ReadSecurity_ = 0;
    TIPv4Bytes ReadMask_{};
    TMACBytes ReadMAC_{};
};

} // namespace tessaro
