#include "ufMain.h"

#include "ui_ufMain.h"

#include "uAccessible.h"
#include "uConfigurationChange.h"
#include "uConfigurationUpdate.h"
#include "uDeviceListPolicy.h"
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
#include <QStyleOptionFrame>
#include <QToolTip>
#include <QTreeWidgetItem>

#include <algorithm>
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

    TDeviceRow(std::unique_ptr<THidDevice> device, std::uint64_t serial)
        : QTreeWidgetItem(kType)
        , Device(std::move(device))
        , Serial(serial)
    {
    }

    std::unique_ptr<THidDevice> Device;
    // The row's name in the device list's policy.
    std::uint64_t Serial;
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

// What QLineEdit keeps free on either side of its text inside the style's contents.
constexpr int kLineEditMargin = 2;

// A field whose widest text is known shows all of it: the style's inner
// margins (the GNOME style's are 8 px a side) give way as far as it needs,
// and the field keeps its place and size.
void FitTextMargins(QLineEdit& edit, QString (*widest)(const QFontMetrics& metrics))
{
    edit.ensurePolished(); // the style sets its margins when it polishes
    QMargins margins = edit.textMargins();
    if (margins.isNull()) {
        return;
    }
    QStyleOptionFrame option;
    option.initFrom(&edit);
    option.lineWidth = edit.hasFrame() ? edit.style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, &edit) : 0;
    const QRect contents = edit.style()->subElementRect(QStyle::SE_LineEditContents, &option, &edit);
    const int spare =
        contents.width() - 2 * kLineEditMargin - edit.fontMetrics().horizontalAdvance(widest(edit.fontMetrics()));
    const int side = std::max(0, spare / 2);
    if (margins.left() + margins.right() > 2 * side) {
        margins.setLeft(std::min(margins.left(), side));
        margins.setRight(std::min(margins.right(), side));
        edit.setTextMargins(margins);
    }
}

QString WidestAddressText(const QFontMetrics& /*metrics*/)
{
    return QStringLiteral("255.255.255.255");
}

// A MAC address of the widest hexadecimal digit, as edtMAC shows it.
QString WidestMACText(const QFontMetrics& metrics)
{
    QChar widest = QLatin1Char('0');
    for (const QChar digit : QStringLiteral("0123456789ABCDEF")) {
        if (metrics.horizontalAdvance(digit) > metrics.horizontalAdvance(widest)) {
            widest = digit;
        }
    }
    return QStringList(6, QString(2, widest)).join(QLatin1Char('-'));
}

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

    FitTextMargins(*Ui_->edtIP, WidestAddressText);
    FitTextMargins(*Ui_->edtMask, WidestAddressText);
    FitTextMargins(*Ui_->edtMAC, WidestMACText);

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

    // The security list keeps Qt's own interface: on Linux it is named by the
    // chosen item, which a screen reader announces with the label (its buddy)
    // after every change.
    KeepMaskedTextsOffTheBus();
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
    connect(list, &QTreeWidget::currentItemChanged, this, [this] { Policy_->QueueFocusLoad(); });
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
    Policy_ = std::make_unique<TDeviceListPolicy>(
        *HidCtl_,
        [this](std::function<void()> work) {
            QMetaObject::invokeMethod(
                this, [this, work = std::move(work)] { Guarded(work); }, Qt::QueuedConnection);
        },
        [this] { vstDeviceFocusChanged(); });
    // The controller may call this at once; no enumeration handler is set yet,
    // so the list stays empty until the first Scan or device change.
    HidCtl_->SetOnDeviceChange([this] { Guarded([this] { HidCtlDeviceChange(); }); });
    // The list starts empty even when that call found devices.
    Policy_->CancelQueuedRebuild();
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
    Policy_->QueueRebuild();
}

void TfrmMain::btnScanClick()
{
    // What the system has now, not what notifications said: a device whose
    // events were lost is found, or dropped, here.
    HidCtl_->Rescan();
    ClearDeviceList();
    UpdateLoadSave();
    Policy_->Rebuild();
    if (!HasVisibleRow()) {
        ShowMessage(TMessageKind::Information, tr("No device found!"));
    }
}

bool TfrmMain::HidCtlEnumerate(THidPlatformDevice& device, int index)
{
    const TDeviceListPolicy::TRow listed = Policy_->AddRow(device, index);
    auto wrapper = std::make_unique<THidDevice>();
    wrapper->SetDevice(&device);
    auto* row = new TDeviceRow(std::move(wrapper), listed.Serial);
    row->setSizeHint(0, QSize(0, kRowHeight));
    Ui_->vstDevice->addTopLevelItem(row);
    row->setHidden(!listed.Listed);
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

void TfrmMain::vstDeviceFocusChanged()
{
    UpdateLoadSave();
    Policy_->CheckInUnlistedRows(FocusedRowSerial());
    if (GetSelectedDevice() != nullptr) {
        btnLoadClick();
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

std::uint64_t TfrmMain::FocusedRowSerial() const
{
    const TDeviceRow* row = AsDeviceRow(Ui_->vstDevice->currentItem());
    return row != nullptr ? row->Serial : 0;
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
    const std::uint64_t rowSerial = FocusedRowSerial();
    THidDevice* device = GetSelectedDevice();
    // Ends with this handler, its box closed: a focus change meanwhile loads then.
    const TDeviceListPolicy::TExchange exchange = Policy_->StartLoad(device != nullptr ? device->GetDevice() : nullptr);
    const TReadResult read = ReadConfiguration(device);
    if (read.Succeeded()) {
        ConfigurationToForm(read.Configuration);
        Policy_->FormLoaded(rowSerial);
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
    // Refused while the form holds another device's settings (its own load
    // failed), or none loaded at all.
    const std::optional<TDeviceListPolicy::TExchange> exchange = Policy_->StartSave(FocusedRowSerial());
    if (!exchange) {
        ShowMessage(TMessageKind::Information, tr("Load this device's configuration first."));
        return;
    }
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
        ReadMask_ = saved.After->Mask;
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
    ReadMask_ = configuration.Mask;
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
    // A mask the device already holds goes back as it was, like the texts.
    if (*mask != ReadMask_) {
        TConfigurationChange typedMask;
        typedMask.Mask = *mask;
        if (const std::optional<TChangeProblem> refused = ValidateChange(typedMask)) {
            problem = ProblemText(*refused);
            problemField = Ui_->edtMask;
            return std::nullopt;
        }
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
    Policy_->ClearRows();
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
    const THidOpenError openError = platformDevice != nullptr ? platformDevice->LastOpenError() : THidOpenError::None;
    // Held for an exchange, or (where the system allows one program at a
    // time) open in another program.
    if (failure == TExchangeFailure::InUse || openError == THidOpenError::InUse) {
        return text + QLatin1Char('\n') + DeviceInUseText();
    }
    if (openError != THidOpenError::PermissionDenied) {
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
    case TTextProblem::MaskNotContiguous:
        return tr("The net mask is not contiguous: it must be ones from the left, then zeros (such as "
                  "255.255.255.0).");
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
