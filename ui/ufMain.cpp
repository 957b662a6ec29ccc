#include "ufMain.h"

#include "ui_ufMain.h"

#include "uAccessible.h"
#include "uConfigurationChange.h"
#include "uConfigurationUpdate.h"
#include "uDeviceAccess.h"
#include "uGuarded.h"
#include "uHidController.h"
#include "uHidDevice.h"
#include "uHidPlatformDevice.h"
#include "uNetAddress.h"
#include "uSharedTexts.h"
#include "ufAbout.h"

#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QMouseEvent>
#include <QProxyStyle>
#include <QScreen>
#include <QShortcut>
#include <QShowEvent>
#include <QStringDecoder>
#include <QStyleFactory>
#include <QToolTip>
#include <QTreeWidgetItem>

#include <algorithm>
#include <cerrno>
#include <exception>
#include <utility>

namespace tessaro {

namespace {

constexpr int kHeaderHeight = 17;
constexpr int kRowHeight = 18;
constexpr int kColumnWidths[] = {100, 150, 80, 131};
const QColor kPasswordNotSetColor(255, 223, 223);
const QColor kPasswordNotSetTextColor(0, 0, 0);

// A list row: owns the wrapper of one platform device.
class TDeviceRow : public QTreeWidgetItem {
public:
    static constexpr int kType = QTreeWidgetItem::UserType + 1;

    TDeviceRow(std::unique_ptr<THidDevice> device, std::uint64_t serial, bool listed)
        : QTreeWidgetItem(kType)
        , Device(std::move(device))
        , Serial(serial)
        , Listed(listed)
    {
    }

    std::unique_ptr<THidDevice> Device;
    std::uint64_t Serial;
    // Of the kind this program serves (shown without the reveal gesture).
    bool Listed;
};

// Runs its action when the scope is left, whichever way.
template <class TAction>
class TScopeExit {
public:
    explicit TScopeExit(TAction action)
        : Action_(std::move(action))
    {
    }
    ~TScopeExit() { Action_(); }
    TScopeExit(const TScopeExit&) = delete;
    TScopeExit& operator=(const TScopeExit&) = delete;

private:
    TAction Action_;
};

TDeviceRow* AsDeviceRow(QTreeWidgetItem* row)
{
    return row != nullptr && row->type() == TDeviceRow::kType ? static_cast<TDeviceRow*>(row) : nullptr;
}

// QTreeView sizes its header from the header's size hint, so a fixed height
// has to come from there.
class TListHeader : public QHeaderView {
public:
    TListHeader(int height, QWidget* owner)
        : QHeaderView(Qt::Horizontal, owner)
        , Height_(height)
    {
    }

    // The view takes only the height from here. QHeaderView's own hint
    // measures every section's contents for a width nobody reads, which cost
    // about a twentieth of the program's start-up.
    [[nodiscard]] QSize sizeHint() const override { return QSize(length(), Height_); }

private:
    int Height_;
};

// Qt's password echo shows the platform's bullet; this edit masks with "*".
class TAsteriskPasswordStyle : public QProxyStyle {
public:
    TAsteriskPasswordStyle()
        : QProxyStyle(QStyleFactory::create(QApplication::style()->name()))
    {
    }

    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override
    {
        if (hint == QStyle::SH_LineEdit_PasswordCharacter) {
            return '*';
        }
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

TByteString ToBytes(const QByteArray& bytes)
{
    return TByteString(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

QString FromLatin1(TByteView text)
{
    return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace

namespace {

// Valid UTF-8 decoded; an initial byte-order mark stays a character, so that
// the text gives the same bytes back.
std::optional<QString> DecodeUtf8(TByteView bytes)
{
    const QByteArrayView view(bytes.data(), static_cast<qsizetype>(bytes.size()));
    QStringDecoder decoder(QStringDecoder::Utf8,
                           QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    QString text = decoder.decode(view);
    if (decoder.hasError()) {
        return std::nullopt;
    }
    return text;
}

bool FitsLatin1(const QString& text)
{
    return std::all_of(text.cbegin(), text.cend(), [](QChar character) { return character.unicode() <= 0xFF; });
}

} // namespace

QString BytesToText(TByteView bytes)
{
    if (std::optional<QString> text = DecodeUtf8(bytes)) {
        return *std::move(text);
    }
    return FromLatin1(bytes);
}

TByteString TextToBytes(const QString& text, TByteView readBytes)
{
    const std::optional<QString> readAsUtf8 = DecodeUtf8(readBytes);
    const QString shown = readAsUtf8 ? *readAsUtf8 : FromLatin1(readBytes);
    if (text == shown) {
        return TByteString(readBytes);
    }
    if (!readAsUtf8 && FitsLatin1(text)) {
        return ToBytes(text.toLatin1());
    }
    return ToBytes(text.toUtf8());
}

QString VidPidText(std::uint16_t vendorID, std::uint16_t productID)
{
    return QStringLiteral("%1/%2")
        .arg(vendorID, 4, 16, QLatin1Char('0'))
        .arg(productID, 4, 16, QLatin1Char('0'))
        .toUpper();
}

bool IsShowAllGesture(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers, bool doubleClick)
{
    return doubleClick && buttons.testFlag(Qt::LeftButton) && modifiers.testFlag(Qt::ControlModifier);
}

template <class THandler>
void TfrmMain::Guarded(THandler&& handler)
{
    // No exception may cross the event loop: the error box shows it and the
    // window goes on.
    RunGuarded(std::forward<THandler>(handler),
               [this](const QString& text) { ShowMessage(TMessageKind::Error, text); });
}

TfrmMain::TfrmMain(TControllerFactory createController, QWidget* owner)
    : QWidget(owner, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                         | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint)
    , Ui_(std::make_unique<Ui::TfrmMain>())
{
#if defined(_WIN32)
    // Windows' own dialog font, the successor of MS Sans Serif. Named fonts
    // Qt does not find there fall back to one in which it draws no text
    // into the edits (seen under Wine).
    QFont font = QApplication::font();
#else
    QFont font(QStringLiteral("MS Sans Serif"));
#endif
    font.setPointSize(8);
    font.setStyleHint(QFont::SansSerif);
    setFont(font);

    Ui_->setupUi(this);
    setFixedSize(762, 364);

    // The one list of names both programs know; the item index is the Security byte.
    for (const std::string_view name : kSecurityNames) {
        Ui_->cbbSecurity->addItem(QCoreApplication::translate("tessaro::TfrmMain", name.data()));
    }
    Ui_->cbbSecurity->setCurrentIndex(0);

    // Labels are sized to their text, keeping their place.
    for (QLabel* label : Ui_->GroupBox1->findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly)) {
        label->adjustSize();
    }

    QTreeWidget* list = Ui_->vstDevice;
    auto* header = new TListHeader(kHeaderHeight, list);
    list->setHeader(header);
    header->setSectionsMovable(true);
    header->setFirstSectionMovable(true);
    header->setSectionResizeMode(QHeaderView::Interactive);
    header->setStretchLastSection(true);
    header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    for (int column = 0; column < static_cast<int>(std::size(kColumnWidths)); ++column) {
        list->setColumnWidth(column, kColumnWidths[column]);
    }

    NameByLabel(*Ui_->cbbSecurity);
    GiveRole(*this, QAccessible::Window);
    GiveRole(*Ui_->pnlCenter, QAccessible::Pane);
    GiveRole(*Ui_->pnlButtons, QAccessible::Pane);

    auto* passwordStyle = new TAsteriskPasswordStyle();
    passwordStyle->setParent(Ui_->edtPass);
    Ui_->edtPass->setStyle(passwordStyle);

    connect(Ui_->btnScan, &QPushButton::clicked, this, [this] { Guarded([this] { btnScanClick(); }); });
    connect(Ui_->btnLoad, &QPushButton::clicked, this, [this] { Guarded([this] { btnLoadClick(); }); });
    connect(Ui_->btnSave, &QPushButton::clicked, this, [this] { Guarded([this] { btnSaveClick(); }); });
    connect(Ui_->btnAbout, &QPushButton::clicked, this, [this] { Guarded([this] { btnAboutClick(); }); });
    connect(Ui_->btnClose, &QPushButton::clicked, this, [this] { Guarded([this] { btnCloseClick(); }); });
    connect(Ui_->edtPass, &QLineEdit::textChanged, this, [this] { Guarded([this] { edtPassChange(); }); });
    connect(Ui_->chbShowCharacters, &QCheckBox::toggled, this,
            [this] { Guarded([this] { chbShowCharactersClick(); }); });
    // The load (and any box it shows) runs later from the event loop, never
    // inside the list's own selection handling, which a rebuild of the list
    // during the box would pull away; focus changes until then join it.
    connect(list, &QTreeWidget::currentItemChanged, this, [this] { QueueFocusLoad(); });
    Ui_->pnlButtons->installEventFilter(this);
    // The bar's gesture needs a mouse; the same on the keyboard.
    auto* showEveryDevice = new QShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_A), this);
    connect(showEveryDevice, &QShortcut::activated, this, [this] { Guarded([this] { ShowEveryDevice(); }); });

    UpdateLoadSave();
    edtPassChange();
    FormCreate(createController);
}

TfrmMain::~TfrmMain()
{
    // The wrappers detach from their platform devices, which the controller
    // still owns at this point.
    if (HidCtl_ != nullptr) {
        HidCtl_->SetOnDeviceChange({});
        HidCtl_->SetOnEnumerate({});
    }
    ClearDeviceList();
}

void TfrmMain::SetMessageSink(TMessageSink sink)
{
    MessageSink_ = std::move(sink);
}

void TfrmMain::FormCreate(const TControllerFactory& createController)
{
    // The About window is built when first asked for (btnAboutClick): building
    // it here was most of the start-up time beyond a bare window.

    // Tabbing into the list makes its first row current without selecting it,
    // so the row that was just loaded would show no highlight.
    QTreeWidget* list = Ui_->vstDevice;
    connect(list, &QTreeWidget::currentItemChanged, this, [list](QTreeWidgetItem* current) {
        if (current != nullptr && !current->isSelected()) {
            list->selectionModel()->select(list->currentIndex(),
                                           QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        }
    });

    HidCtl_ = createController(this);
    // The controller may call this at once; no enumeration handler is set yet,
    // so the list stays empty until the first Scan or device change.
    HidCtl_->SetOnDeviceChange([this] { Guarded([this] { HidCtlDeviceChange(); }); });
    // The list starts empty even when that call found devices.
    RebuildQueued_ = false;
    // Not guarded by itself: it runs inside our own Enumerate calls, whose
    // guard reports an error once and ends the walk.
    HidCtl_->SetOnEnumerate([this](THidPlatformDevice& device, int index) { return HidCtlEnumerate(device, index); });
}

void TfrmMain::HidCtlDeviceChange()
{
    // The rows are about to go, so their device is not loaded again here. They
    // go at once (a removed device is destroyed when this returns); the list
    // is filled again once for the whole burst of notifications.
    ClearDeviceList();
    UpdateLoadSave();
    if (!RebuildQueued_) {
        RebuildQueued_ = true;
        QMetaObject::invokeMethod(
            this, [this] { Guarded([this] { RunQueuedRebuild(); }); }, Qt::QueuedConnection);
    }
}

void TfrmMain::RunQueuedRebuild()
{
    // Dropped when a Scan rebuilt the list meanwhile.
    if (!RebuildQueued_) {
        return;
    }
    RebuildQueued_ = false;
    HidCtl_->Enumerate();
}

void TfrmMain::btnScanClick()
{
    // What the system has now, not what notifications said: a device whose
    // events were lost is found, or dropped, here.
    HidCtl_->Rescan();
    ClearDeviceList();
    UpdateLoadSave();
    RebuildQueued_ = false;
    HidCtl_->Enumerate();
    if (!HasVisibleRow()) {
        ShowMessage(TMessageKind::Information, tr("No device found!"));
    }
}

bool TfrmMain::HidCtlEnumerate(THidPlatformDevice& device, int index)
{
    device.SetInputQueueDepth(kInputQueueDepth);
    const bool listed = IsModule(device.Info().VendorID, device.Info().ProductID);
    if (listed) {
        THidPlatformDevice* checkedOut = nullptr;
        // A device that cannot be opened is still listed; its load then tries again and names the cause.
        (void)HidCtl_->CheckOutByIndex(index, checkedOut);
    } else {
        // Any other device is never opened here: its input (a keyboard's keys, a security key's
        // replies) is none of our business. Its strings come from sysfs; one revealed and focused
        // before this rebuild is closed again.
        HidCtl_->CheckIn(device);
    }

    auto wrapper = std::make_unique<THidDevice>();
    wrapper->SetDevice(&device);
    auto* row = new TDeviceRow(std::move(wrapper), NextRowSerial_++, listed);
    row->setSizeHint(0, QSize(0, kRowHeight));
    Ui_->vstDevice->addTopLevelItem(row);
    row->setHidden(!listed);
    // The strings are read once; the platform device has them from sysfs, open or not.
    for (int column = 0; column < Ui_->vstDevice->columnCount(); ++column) {
        row->setText(column, vstDeviceGetText(row, column));
    }
    return true;
}

QString TfrmMain::vstDeviceGetText(QTreeWidgetItem* row, int column) const
{
    const TDeviceRow* deviceRow = AsDeviceRow(row);
    if (deviceRow == nullptr || deviceRow->Device == nullptr) {
        return {};
    }
    const THidPlatformDevice* device = deviceRow->Device->GetDevice();
    if (device == nullptr) {
        return {};
    }
    switch (column) {
    case 0:
        return QString::fromStdString(device->Info().VendorName);
    case 1:
        return QString::fromStdString(device->Info().ProductName);
    case 2:
        return VidPidText(device->Info().VendorID, device->Info().ProductID);
    case 3:
        return QString::fromStdString(device->Info().SerialNumber);
    default:
        return {};
    }
}

void TfrmMain::QueueFocusLoad()
{
    if (FocusLoadQueued_) {
        return;
    }
    FocusLoadQueued_ = true;
    // A load under way posts it when it ends.
    if (ExchangesRunning_ == 0) {
        PostFocusLoad();
    }
}

void TfrmMain::PostFocusLoad()
{
    // Posted behind the input that is already queued (held-down keys arrive in
    // a batch after a blocking exchange), so the whole batch gives one load.
    QMetaObject::invokeMethod(
        this, [this] { Guarded([this] { RunQueuedFocusLoad(); }); }, Qt::QueuedConnection);
}

void TfrmMain::EndExchange()
{
    if (--ExchangesRunning_ == 0 && FocusLoadQueued_) {
        PostFocusLoad();
    }
}

void TfrmMain::RunQueuedFocusLoad()
{
    // Taken by a load that ran meanwhile, or to wait for the exchange under
    // way (this runs inside its box's event loop).
    if (!FocusLoadQueued_ || ExchangesRunning_ > 0) {
        return;
    }
    FocusLoadQueued_ = false;
    vstDeviceFocusChanged();
}

void TfrmMain::vstDeviceFocusChanged()
{
    UpdateLoadSave();
    CheckInUnlistedRows();
    if (GetSelectedDevice() != nullptr) {
        btnLoadClick();
    }
}

void TfrmMain::CheckInUnlistedRows()
{
    QTreeWidget* list = Ui_->vstDevice;
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
        TDeviceRow* row = AsDeviceRow(list->topLevelItem(i));
        if (row == nullptr || row->Listed || row == list->currentItem() || row->Device == nullptr) {
            continue;
        }
        if (THidPlatformDevice* device = row->Device->GetDevice()) {
            HidCtl_->CheckIn(*device);
        }
    }
}

void TfrmMain::vstDeviceFreeNode(QTreeWidgetItem* row)
{
    if (TDeviceRow* deviceRow = AsDeviceRow(row)) {
        deviceRow->Device.reset();
    }
}

THidDevice* TfrmMain::GetSelectedDevice() const
{
    TDeviceRow* row = AsDeviceRow(Ui_->vstDevice->currentItem());
    return row != nullptr ? row->Device.get() : nullptr;
}

void TfrmMain::pnlButtonsMouseDown(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers, bool doubleClick)
{
    if (IsShowAllGesture(buttons, modifiers, doubleClick)) {
        ShowEveryDevice();
    }
}

void TfrmMain::ShowEveryDevice()
{
    QTreeWidget* list = Ui_->vstDevice;
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
        list->topLevelItem(i)->setHidden(false);
    }
}

void TfrmMain::btnAboutClick()
{
    if (fAbout_ == nullptr) {
        fAbout_ = CreateAboutWindow(this, windowTitle(), QString());
        // Restyle the label's own font so that its sans-serif fallback stays.
        QFont projectNameFont = fAbout_->lProjectName->font();
        projectNameFont.setPointSize(15);
        projectNameFont.setBold(true);
        fAbout_->lProjectName->setFont(projectNameFont);
        // Sized to its text again, now in the larger font.
        fAbout_->lProjectName->adjustSize();
    }
    fAbout_->exec();
}

void TfrmMain::btnCloseClick()
{
    close();
}

void TfrmMain::btnLoadClick()
{
    // This load reads the row focused now, which answers every focus change so
    // far; only changes during it (inside its box) ask for another.
    FocusLoadQueued_ = false;
    ++ExchangesRunning_;
    const TScopeExit exchangeEnd([this] { EndExchange(); });
    const TDeviceRow* row = AsDeviceRow(Ui_->vstDevice->currentItem());
    const std::uint64_t rowSerial = row != nullptr ? row->Serial : 0;
    THidDevice* device = GetSelectedDevice();
    // Opened now if its node is closed: a revealed row of another kind, a node
    // that failed while its device stayed, or one the user may open since the
    // udev rule was installed.
    if (THidPlatformDevice* platformDevice = device != nullptr ? device->GetDevice() : nullptr) {
        (void)HidCtl_->CheckOut(*platformDevice);
    }
    const TReadResult read = ReadConfiguration(device);
    if (read.Succeeded()) {
        ConfigurationToForm(read.Configuration);
        FormRowSerial_ = rowSerial;
    } else if (read.Error.Failure == TExchangeFailure::MalformedFrame) {
        // The decoder's own message, in the error box, as for any broken frame.
        ShowMessage(TMessageKind::Error, QString::fromStdString(read.Error.Detail));
    } else {
        ShowMessage(TMessageKind::Information,
                    FailureText(tr("Loading configuration failed!"), device, read.Error.Failure));
    }
}

void TfrmMain::btnSaveClick()
{
    // The form holds another device's settings (its own load failed), or none
    // loaded at all: writing them here would give this device settings nobody
    // meant for it, pass phrase included.
    const TDeviceRow* row = AsDeviceRow(Ui_->vstDevice->currentItem());
    if (row != nullptr && row->Serial != FormRowSerial_) {
        ShowMessage(TMessageKind::Information, tr("Load this device's configuration first."));
        return;
    }
    ++ExchangesRunning_;
    const TScopeExit exchangeEnd([this] { EndExchange(); });
    QString problem;
    QWidget* problemField = nullptr;
    const std::optional<TKorvanWifiConfiguration> configuration = FormToConfiguration(problem, problemField);
    if (!configuration) {
        ShowMessage(TMessageKind::Information, problem);
        // After the box, so that closing it does not hand the focus back to Save.
        if (problemField != nullptr) {
            problemField->setFocus(Qt::OtherFocusReason);
        }
        return;
    }
    THidDevice* device = GetSelectedDevice();
    const TUpdateResult saved = SaveConfiguration(device, *configuration);
    if (saved.After) {
        // The device now holds these bytes; untouched fields go back as they are.
        ReadSSID_ = saved.After->SSID;
        ReadPassword_ = saved.After->Password;
        ReadSecurity_ = saved.After->Security;
    }
    if (saved.Error.Failure == TExchangeFailure::MalformedFrame) {
        ShowMessage(TMessageKind::Error, QString::fromStdString(saved.Error.Detail));
        return;
    }
    switch (saved.Outcome) {
    case TUpdateOutcome::Changed:
    case TUpdateOutcome::Unchanged:
        ShowMessage(TMessageKind::Information, tr("Configuration was saved successfully."));
        return;
    case TUpdateOutcome::Unconfirmed:
        ShowMessage(TMessageKind::Information,
                    tr("Saving configuration failed!") + QLatin1Char('\n')
                        + tr("The settings may already be on the device; Load shows what it holds."));
        return;
    case TUpdateOutcome::WouldChange:
    case TUpdateOutcome::Failed:
        break;
    }
    if (saved.Error.Failure == TExchangeFailure::NotKept) {
        ShowMessage(TMessageKind::Information, tr("Saving configuration failed!") + QLatin1Char('\n')
                                                   + tr("The device reads back different settings than were sent."));
        return;
    }
    ShowMessage(TMessageKind::Information,
                FailureText(tr("Saving configuration failed!"), device, saved.Error.Failure));
}

void TfrmMain::edtPassChange()
{
    QLineEdit* edit = Ui_->edtPass;
    const QString hint = tr("Password is not set!");
    if (edit->text().isEmpty()) {
        edit->setToolTip(hint);
        // Only the colours of the light red field are the edit's own, the
        // text's with them: a dark theme's light text would not show on it.
        QPalette palette;
        palette.setColor(QPalette::Base, kPasswordNotSetColor);
        palette.setColor(QPalette::Text, kPasswordNotSetTextColor);
        palette.setColor(QPalette::PlaceholderText, kPasswordNotSetTextColor);
        edit->setPalette(palette);
    } else {
        edit->setToolTip(QString());
        // A hint already up stays up by itself until the pointer moves on.
        if (QToolTip::isVisible() && QToolTip::text() == hint) {
            QToolTip::hideText();
        }
        // An empty palette resolves nothing: the edit inherits the standard colours again.
        edit->setPalette(QPalette());
    }
}

void TfrmMain::chbShowCharactersClick()
{
    Ui_->edtPass->setEchoMode(Ui_->chbShowCharacters->isChecked() ? QLineEdit::Normal : QLineEdit::Password);
}

void TfrmMain::ConfigurationToForm(const TKorvanWifiConfiguration& configuration)
{
    ReadSSID_ = configuration.SSID;
    ReadPassword_ = configuration.Password;
    ReadSecurity_ = configuration.Security;
    ReadMAC_ = configuration.MAC;

    Ui_->edtSSID->setText(BytesToText(configuration.SSID));
    Ui_->edtPass->setText(BytesToText(configuration.Password));
    // A value the list does not know selects nothing and is kept for Save.
    const int security = configuration.Security < Ui_->cbbSecurity->count() ? configuration.Security : -1;
    Ui_->cbbSecurity->setCurrentIndex(security);
    Ui_->chbDHCP->setChecked(configuration.DHCP);
    Ui_->edtIP->setText(FromLatin1(IPToText(configuration.IP)));
    Ui_->edtMask->setText(FromLatin1(IPToText(configuration.Mask)));
    Ui_->edtMAC->setText(FromLatin1(MACToText(configuration.MAC, "-")));
    edtPassChange();
}

std::optional<TKorvanWifiConfiguration> TfrmMain::FormToConfiguration(QString& problem, QWidget*& problemField) const
{
    TKorvanWifiConfiguration configuration;
    configuration.SSID = TextToBytes(Ui_->edtSSID->text(), ReadSSID_);
    configuration.Password = TextToBytes(Ui_->edtPass->text(), ReadPassword_);
    // The rules of a change hold for what the user typed; a text that goes
    // back exactly as the device sent it is not a change.
    TConfigurationChange typed;
    if (configuration.SSID != ReadSSID_) {
        typed.SSID = configuration.SSID;
    }
    if (configuration.Password != ReadPassword_) {
        typed.Password = configuration.Password;
    }
    if (const std::optional<TChangeProblem> refused = ValidateChange(typed)) {
        problem = ProblemText(*refused);
        problemField = refused->Field == TConfigurationField::SSID ? static_cast<QWidget*>(Ui_->edtSSID)
                                                                   : static_cast<QWidget*>(Ui_->edtPass);
        return std::nullopt;
    }
    const int security = Ui_->cbbSecurity->currentIndex();
    configuration.Security = security >= 0 ? static_cast<std::uint8_t>(security) : ReadSecurity_;
    configuration.DHCP = Ui_->chbDHCP->isChecked();

    const std::optional<TIPv4Bytes> ip = TextToIP(ToBytes(Ui_->edtIP->text().toUtf8()));
    if (!ip) {
        problem = tr("The IP address is not valid.");
        problemField = Ui_->edtIP;
        return std::nullopt;
    }
    configuration.IP = *ip;
    const std::optional<TIPv4Bytes> mask = TextToIP(ToBytes(Ui_->edtMask->text().toUtf8()));
    if (!mask) {
        problem = tr("The net mask is not valid.");
        problemField = Ui_->edtMask;
        return std::nullopt;
    }
    configuration.Mask = *mask;
    // Shown only; the device never takes it.
    configuration.MAC = ReadMAC_;
    return configuration;
}

void TfrmMain::ClearDeviceList()
{
    QTreeWidget* list = Ui_->vstDevice;
    // Clearing drops the focus without a focus notification.
    const QSignalBlocker blocker(list);
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
        vstDeviceFreeNode(list->topLevelItem(i));
    }
    list->clear();
}

void TfrmMain::UpdateLoadSave()
{
    const bool focused = GetSelectedDevice() != nullptr;
    Ui_->btnLoad->setEnabled(focused);
    Ui_->btnSave->setEnabled(focused);
}

bool TfrmMain::HasVisibleRow() const
{
    const QTreeWidget* list = Ui_->vstDevice;
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
        if (!list->topLevelItem(i)->isHidden()) {
            return true;
        }
    }
    return false;
}

QString TfrmMain::FailureText(const QString& text, THidDevice* device, TExchangeFailure failure) const
{
    const THidPlatformDevice* platformDevice = device != nullptr ? device->GetDevice() : nullptr;
    // Held for an exchange, or (on Windows) opened by another program that
    // shares it with nobody: the user is told the same either way.
    if (failure == TExchangeFailure::InUse
        || (platformDevice != nullptr && platformDevice->LastOpenError() == THidOpenError::InUse)) {
        return text + QLatin1Char('\n') + tr("The device is in use by another program.");
    }
    if (platformDevice == nullptr) {
        return text;
    }
    if (platformDevice->LastOpenError() != THidOpenError::PermissionDenied) {
        return text;
    }
    return text + QLatin1Char('\n') + PermissionDeniedHintText();
}

QString TfrmMain::ProblemText(const TChangeProblem& problem)
{
    const bool ssid = problem.Field == TConfigurationField::SSID;
    switch (problem.Problem) {
    case TTextProblem::TooLong:
        return (ssid ? tr("The SSID is longer than %1 bytes.") : tr("The password is longer than %1 bytes."))
            .arg(kConfigurationTextField);
    case TTextProblem::LeadingSpace:
        return ssid ? tr("The SSID begins with a space, which the device would drop.")
                    : tr("The password begins with a space, which the device would drop.");
    case TTextProblem::ControlCharacter:
        return ssid ? tr("The SSID contains a control character (such as a line break or a tab).")
                    : tr("The password contains a control character (such as a line break or a tab).");
    }
    return {};
}

void TfrmMain::ShowMessage(TMessageKind kind, const QString& text)
{
    if (MessageSink_) {
        MessageSink_(kind, text);
        return;
    }
    if (kind == TMessageKind::Error) {
        QMessageBox::critical(this, windowTitle(), text);
    } else {
        QMessageBox::information(this, windowTitle(), text);
    }
}

bool TfrmMain::eventFilter(QObject* watched, QEvent* event)
{
    // Only presses on the bar itself arrive here; its buttons take their own.
    if (watched == Ui_->pnlButtons
        && (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick)) {
        const auto* mouse = static_cast<const QMouseEvent*>(event);
        const bool doubleClick = event->type() == QEvent::MouseButtonDblClick;
        Guarded([&] { pnlButtonsMouseDown(mouse->buttons(), mouse->modifiers(), doubleClick); });
    }
    return QWidget::eventFilter(watched, event);
}

void TfrmMain::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (Centred_ || event->spontaneous()) {
        return;
    }
    Centred_ = true;
    if (const QScreen* screen = this->screen()) {
        QRect frame = frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
}

} // namespace tessaro
