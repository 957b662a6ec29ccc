#include "uCliProgram.h"

#include "uCliDevices.h"
#include "uCliFiles.h"
#include "uCliFormat.h"
#include "uCliJobs.h"
#include "uCliJson.h"
#include "uCliOptions.h"
#include "uCliPlatform.h"
#include "uCliStation.h"
#include "uCliText.h"
#include "uHidController.h"

#include <cerrno>
#include <cstring>

#include <string>

#ifndef TESSARO_VERSION
#error "TESSARO_VERSION must name the project version"
#endif

namespace tessaro {

namespace {

// An exported configuration is a few hundred bytes.
constexpr std::size_t kConfigurationFileLimit = 64 * 1024;
// An address table has a line of some 40 bytes per device.
constexpr std::size_t kAddressTableLimit = 4 * 1024 * 1024;

// What ends a command before any device result: its exit code, its word for
// programs ("usage", "invalid_value", "file", "no_device", ...) and its message.
struct TCliFailure {
    int Exit = kExitUsage;
    std::string Code;
    QString Message;
    bool PointToHelp = false;
};

TCliFailure FromChoice(const TDeviceChoice& choice)
{
    return {kExitNoDevice, choice.ProblemCode, choice.Problem};
}

class TOutput {
public:
    explicit TOutput(const TCliStreams& streams)
        : Streams_(streams)
    {
    }

    // JSON asked for: failures are told as a JSON object as well (one line
    // for a stream of objects).
    void SetJson(bool json, bool lines)
    {
        Json_ = json;
        JsonLines_ = lines;
    }

    void Data(const std::string& text) const
    {
        if (std::fwrite(text.data(), 1, text.size(), Streams_.Out) != text.size() && WriteError_ == 0) {
            WriteError_ = errno != 0 ? errno : EIO;
        }
    }
    void Data(const QString& text) const { Data(text.toStdString()); }
    // "tessaro-cli: " and the text, on standard error.
    void Problem(const QString& text) const
    {
        QString line = QStringLiteral("tessaro-cli: ") + text;
        if (!line.endsWith(QLatin1Char('\n'))) {
            line += QLatin1Char('\n');
        }
        const std::string bytes = line.toStdString();
        std::fwrite(bytes.data(), 1, bytes.size(), Streams_.Err);
    }
    void Problem(const std::string& text) const { Problem(QString::fromStdString(text)); }
    void DeviceProblem(const TJobResult& result) const
    {
        Problem(QStringLiteral("%1 (%2): %3")
                    .arg(DeviceLabel(result.Device),
                         QString::fromStdString(EscapeForTerminal(result.Device.Identity.Path)),
                         QString::fromStdString(result.Error)));
    }
    int Fail(const TCliFailure& failure) const
    {
        Problem(failure.PointToHelp ? failure.Message + QStringLiteral("\nTry 'tessaro-cli --help'.")
                                    : failure.Message);
        if (Json_) {
            const TJsonObject object = ProblemJson(failure.Message.toStdString(), failure.Code);
            Data(JsonLines_ ? FormatJsonLine(object) : FormatJson(object));
        }
        return failure.Exit;
    }
    [[nodiscard]] bool Json() const noexcept { return Json_; }
    [[nodiscard]] bool ErrorIsTerminal() const { return IsTerminal(Streams_.Err); }
    [[nodiscard]] const TCliStreams& Streams() const { return Streams_; }

    // Standard output took everything; otherwise the problem is told and the
    // exit code says so unless it already tells of a worse one.
    int Finish(int code) const
    {
        if (std::fflush(Streams_.Out) != 0 && WriteError_ == 0) {
            WriteError_ = errno != 0 ? errno : EIO;
        }
        if (WriteError_ == 0 && std::ferror(Streams_.Out) == 0) {
            return code;
        }
        Problem(QStringLiteral("cannot write standard output: %1")
                    .arg(QString::fromLocal8Bit(std::strerror(WriteError_ != 0 ? WriteError_ : EIO))));
        return code == kExitDone ? kExitLocalOutput : code;
    }

private:
    TCliStreams Streams_;
    bool Json_ = false;
    bool JsonLines_ = false;
    mutable int WriteError_ = 0;
};

// The thread's signal mask as it was, again at the end of the run.
using TSignalMaskScope = TStopHoldScope;

// Stop requests as a handle while devices are written (see TStopRequests),
// so that the results so far are printed before the end. Without a handle
// they end the program as they did before.
class TStopSignals {
public:
    [[nodiscard]] TWaitHandle Fd() const noexcept { return Requests_.Handle(); }

private:
    TStopRequests Requests_;
};

// Devices done of total, redrawn in place; only for a person at a terminal.
TProgressHandler ProgressOn(const TOutput& output, std::size_t total)
{
    if (total < 2 || !output.ErrorIsTerminal()) {
        return {};
    }
    std::FILE* err = output.Streams().Err;
    std::fprintf(err, "\r%zu/%zu devices done", std::size_t{0}, total);
    std::fflush(err);
    return [err](std::size_t done, std::size_t all) {
        if (done < all) {
            std::fprintf(err, "\r%zu/%zu devices done", done, all);
        } else {
            // Gone once all are done, before the results are printed.
            std::fputs("\r\033[K", err);
        }
        std::fflush(err);
    };
}

TJobRun RunOn(const TOutput& output, const std::vector<const TCliDevice*>& devices, const TCliJob& job,
              TWaitHandle stopFd = kNoWaitHandle)
{
    TJobRun run = RunJobs(devices, job, ProgressOn(output, devices.size()), stopFd);
    for (const TJobResult& result : run.Results) {
        if (!result.Succeeded()) {
            output.DeviceProblem(result);
        }
    }
    return run;
}

// The exit code of a run that a stop signal may have cut short; what was done
// is printed already.
int ExitCodeOf(const TOutput& output, const TJobRun& run, std::size_t devices)
{
    if (run.StopSignal == 0) {
        return ExitCodeOf(run.Results);
    }
    QString stopped = StopRequestText(run.StopSignal);
    if (run.Results.size() < devices) {
        stopped += QStringLiteral("; %1 of %2 devices were not begun").arg(devices - run.Results.size()).arg(devices);
    }
    output.Problem(stopped + QLatin1Char('.'));
    return kExitSignalBase + run.StopSignal;
}

int List(const TOutput& output, const TCliRequest& request, const std::vector<TCliDevice>& devices)
{
    std::vector<const TCliDevice*> listed;
    for (const TCliDevice& device : devices) {
        if (request.All || device.IsMatching()) {
            listed.push_back(&device);
        }
    }
    if (request.Json) {
        output.Data(ListJson(listed));
    } else if (!listed.empty()) {
        output.Data(ListText(listed));
    }
    if (listed.empty()) {
        output.Problem(QStringLiteral("No device found!"));
        return kExitNoDevice;
    }
    return kExitDone;
}

TCliJob JobFor(const TCliRequest& request, TCliJob::TKind kind, const TConfigurationChange& change = {},
               const std::optional<TAddressTable>& addresses = std::nullopt)
{
    TCliJob job;
    job.Kind = kind;
    job.Change = change;
    job.DryRun = request.DryRun;
    job.Timing = TimingFor(request.Timeout, request.Wait);
    job.Addresses = addresses;
    return job;
}

// show and export: one read of one device.
int Read(const TOutput& output, const TCliRequest& request, const std::vector<TCliDevice>& devices)
{
    const TDeviceChoice choice = ChooseDevice(devices, request.Device);
    if (choice.Devices.empty()) {
        return output.Fail(FromChoice(choice));
    }
    const TJobRun run = RunOn(output, choice.Devices, JobFor(request, TCliJob::TKind::Read));
    const TJobResult& result = run.Results.front();
    if (!result.Succeeded()) {
        if (output.Json()) {
            output.Data(FormatJson(ProblemJson(result.Error, result.ErrorCode)));
        }
        return ExitCodeOf(run.Results);
    }
    const TCliDevice& device = result.Device;
    const TKorvanWifiConfiguration& configuration = *result.Configuration;
    if (request.Command == TCliCommand::Show) {
        output.Data(request.Json ? FormatJson(ConfigurationJson(device.Identity.Path, device.Identity.SerialNumber,
                                                                configuration, request.ShowPassword))
                                 : ConfigurationText(device, configuration, request.ShowPassword));
        return kExitDone;
    }
    const std::string json = FormatJson(
        ConfigurationJson(device.Identity.Path, device.Identity.SerialNumber, configuration, true, request.Omit));
    if (!request.Output) {
        output.Data(json);
        return kExitDone;
    }
    // The target was found fit before the device was read; what fails now is
    // local and comes after the device work.
    const std::string problem = WriteSecretFile(*request.Output, json, request.Force);
    if (!problem.empty()) {
        output.Problem(problem);
        return kExitLocalOutput;
    }
    return kExitDone;
}

// A static address belongs to one device: a change that names one goes to
// one device per run at most (a station counts as many). Only the settings
// every device gets count; a device's own (TCliJob::ChangeFor) do not.
std::optional<TCliFailure> SharedAddressProblem(const TCliRequest& request, const TCliJob& job, std::size_t devices)
{
    const bool many = devices > 1 || (request.Command == TCliCommand::Apply && request.Watch);
    if (!job.Change.IP || !many) {
        return std::nullopt;
    }
    const QString who =
        request.Watch ? QStringLiteral("every device plugged in") : QStringLiteral("%1 devices").arg(devices);
    QString message;
    if (request.Command == TCliCommand::Set) {
        message = QStringLiteral("--ip with --all would give %1 the same IP address; set it on one DEVICE at a "
                                 "time.")
                      .arg(who);
    } else {
        message = QStringLiteral("The file sets an IP address, which would give %1 the same address; give "
                                 "--omit ip,mask,dhcp to keep each device's own, --addresses TABLE to give each "
                                 "its own, or name one DEVICE.")
                      .arg(who);
    }
    return TCliFailure{kExitUsage, "static_address", message};
}

// set and import: read, change, write, read back, on one device or all.
int Update(const TOutput& output, const TCliRequest& request, const TConfigurationChange& change,
           const std::optional<TAddressTable>& addresses, const std::vector<TCliDevice>& devices)
{
    const TDeviceChoice choice = request.All ? ChooseAll(devices) : ChooseDevice(devices, request.Device);
    if (choice.Devices.empty() && request.All) {
        // --all over no device is an empty list of results.
        if (request.Json) {
            output.Data(ResultsJson({}, request.DryRun));
        }
        output.Problem(choice.Problem);
        return kExitNoDevice;
    }
    if (choice.Devices.empty()) {
        return output.Fail(FromChoice(choice));
    }
    TCliJob job = JobFor(request, TCliJob::TKind::Update, change, addresses);
    if (const std::optional<TCliFailure> problem = SharedAddressProblem(request, job, choice.Devices.size())) {
        return output.Fail(*problem);
    }
    job.SharedSerials = SharedSerialsOf(choice.Devices);
    const TStopSignals stop;
    const TJobRun run = RunOn(output, choice.Devices, job, stop.Fd());
    output.Data(request.Json ? ResultsJson(run.Results, request.DryRun) : ResultsText(run.Results, request.DryRun));
    return ExitCodeOf(output, run, choice.Devices.size());
}

// apply: present devices, and with --watch every one plugged in until a stop signal.
int Apply(const TOutput& output, const TCliRequest& request, const TConfigurationChange& change,
          const std::optional<TAddressTable>& addresses, THidController& controller, TWaitHandle stopFd)
{
    TCliJob job = JobFor(request, TCliJob::TKind::Update, change, addresses);
    if (!request.Watch) {
        const std::vector<TCliDevice> devices = ListDevices(controller);
        const TDeviceChoice choice = ChooseAll(devices);
        if (choice.Devices.empty()) {
            return output.Fail(FromChoice(choice));
        }
        if (const std::optional<TCliFailure> problem = SharedAddressProblem(request, job, choice.Devices.size())) {
            return output.Fail(*problem);
        }
        job.SharedSerials = SharedSerialsOf(choice.Devices);
        const TStopSignals stop;
        const TJobRun run = RunJobs(choice.Devices, job, {}, stop.Fd());
        for (const TJobResult& result : run.Results) {
            output.Data(StationLine(result, CurrentTimeText(), request.Json));
        }
        return ExitCodeOf(output, run, choice.Devices.size());
    }
    if (const std::optional<TCliFailure> problem = SharedAddressProblem(request, job, 0)) {
        return output.Fail(*problem);
    }
    if (output.ErrorIsTerminal()) {
        output.Problem(QStringLiteral("waiting for devices; Ctrl+C ends."));
    }
    TProvisioningStation station(controller, job, output.Streams().Out, request.Json);
    return station.Run(stopFd);
}

// The settings a set names, with the pass phrase read now.
std::optional<TCliFailure> ReadSetChange(const TOutput& output, const TCliRequest& request,
                                         TConfigurationChange& change)
{
    change = request.Change;
    if (!request.PasswordFromStdin && !request.PasswordFile) {
        return std::nullopt;
    }
    const TReadBytes password = request.PasswordFile ? ReadPassphraseFile(*request.PasswordFile)
                                                     : ReadPassphraseStream(output.Streams().In, output.Streams().Err);
    if (!password.Bytes) {
        return TCliFailure{kExitUsage, "file", QString::fromStdString(password.Problem)};
    }
    // Nothing typed, an empty file, /dev/null or a pipe whose writer failed:
    // never a request to clear every device's pass phrase.
    if (password.Bytes->empty()) {
        const QString from = request.PasswordFile ? QStringLiteral("The password in %1").arg(*request.PasswordFile)
                                                  : QStringLiteral("The password from standard input");
        return TCliFailure{kExitUsage, "invalid_value",
                           QStringLiteral("%1 is empty; to clear the password, give --no-password.").arg(from)};
    }
    change.Password = *password.Bytes;
    if (const std::optional<TChangeProblem> invalid = ValidateChange(change)) {
        return TCliFailure{kExitUsage, "invalid_value", QString::fromStdString(DescribeProblem(*invalid))};
    }
    return std::nullopt;
}

// With an address table, each device's ip and mask come from the table, and
// the file may name nothing else.
std::optional<TCliFailure> ReadFileChange(const TOutput& output, const TCliRequest& request,
                                          TConfigurationChange& change, bool withAddresses)
{
    const TReadBytes file = ReadWholeFile(request.File, output.Streams().In, kConfigurationFileLimit);
    if (!file.Bytes) {
        return TCliFailure{kExitUsage, "file", QString::fromStdString(file.Problem)};
    }
    const TJsonImport parsed =
        ParseConfigurationJson(QByteArray(file.Bytes->data(), static_cast<qsizetype>(file.Bytes->size())));
    if (!parsed.Problem.empty()) {
        return TCliFailure{kExitUsage, "file", QString::fromStdString(parsed.Problem)};
    }
    TConfigurationChange kept = WithoutFields(parsed.Change, request.Omit);
    if (withAddresses) {
        kept.IP.reset();
        kept.Mask.reset();
    }
    if (const std::optional<TChangeProblem> invalid = ValidateChange(kept)) {
        return TCliFailure{kExitUsage, "invalid_value", QString::fromStdString(DescribeProblem(*invalid))};
    }
    if (kept.IsEmpty() && !withAddresses) {
        return TCliFailure{kExitUsage, "file",
                           parsed.Change.IsEmpty()
                               ? QStringLiteral("The file names no setting to write.")
                               : QStringLiteral("The file names no setting to write besides those of --omit.")};
    }
    change = kept;
    return std::nullopt;
}

std::optional<TCliFailure> ReadAddresses(const TOutput& output, const QString& path,
                                         std::optional<TAddressTable>& addresses)
{
    const TReadBytes file = ReadWholeFile(path, output.Streams().In, kAddressTableLimit);
    if (!file.Bytes) {
        return TCliFailure{kExitUsage, "file", QString::fromStdString(file.Problem)};
    }
    TAddressTableParse parsed = ParseAddressTable(*file.Bytes);
    if (!parsed.Table) {
        return TCliFailure{kExitUsage, "file", QString::fromStdString(parsed.Problem)};
    }
    addresses = std::move(parsed.Table);
    return std::nullopt;
}

int RunCommand(TOutput& output, const QStringList& arguments, const TControllerFactory& createController)
{
    const TCliParse parse = ParseCommandLine(arguments);
    if (!parse.Request) {
        // apply --json is read line by line, its failure too.
        output.SetJson(parse.Json, arguments.size() > 1 && arguments.at(1) == QLatin1String("apply"));
        return output.Fail({kExitUsage, parse.ProblemCode, parse.Problem, true});
    }
    const TCliRequest& request = *parse.Request;
    output.SetJson(request.Json, request.Command == TCliCommand::Apply);
    // Until devices are written, Ctrl+C ends the program at once: at the pass
    // phrase prompt, and while a pipe or FIFO nobody writes is opened or read.
    ReleaseStopRequests();

    switch (request.Command) {
    case TCliCommand::Help:
        output.Data(request.HelpText);
        return kExitDone;
    case TCliCommand::Version:
        output.Data(std::string("tessaro-cli ") + TESSARO_VERSION + "\n");
        return kExitDone;
    default:
        break;
    }

    // Everything that can be wrong with the input is found before any device is touched.
    TConfigurationChange change;
    std::optional<TAddressTable> addresses;
    std::optional<TCliFailure> problem;
    if (request.Command == TCliCommand::Set) {
        problem = ReadSetChange(output, request, change);
    } else if (request.Command == TCliCommand::Import || request.Command == TCliCommand::Apply) {
        problem = ReadFileChange(output, request, change, request.Addresses.has_value());
        if (!problem && request.Addresses) {
            problem = ReadAddresses(output, *request.Addresses, addresses);
        }
    } else if (request.Command == TCliCommand::Export && request.Output) {
        const std::string target = CheckSecretFileTarget(*request.Output, request.Force);
        if (!target.empty()) {
            problem = TCliFailure{kExitUsage, "file", QString::fromStdString(target)};
        }
    }
    if (problem) {
        return output.Fail(*problem);
    }

    std::optional<TStopRequests> watchSignals;
    if (request.Command == TCliCommand::Apply && request.Watch) {
        // Blocked before the controller starts any thread, so that every
        // thread inherits the mask.
        watchSignals.emplace();
        if (!watchSignals->Valid()) {
            output.Problem(
                QStringLiteral("cannot watch for Ctrl+C: %1").arg(QString::fromStdString(watchSignals->ErrorText())));
            return kExitDeviceFailed;
        }
    }
    // Listing opens nothing; devices are opened by the jobs, one per device.
    const std::unique_ptr<THidController> controller =
        createController ? createController() : CreatePlatformHidController(nullptr);
    if (request.Command == TCliCommand::Apply) {
        return Apply(output, request, change, addresses, *controller,
                     watchSignals ? watchSignals->Handle() : kNoWaitHandle);
    }
    const std::vector<TCliDevice> devices = ListDevices(*controller);
    switch (request.Command) {
    case TCliCommand::List:
        return List(output, request, devices);
    case TCliCommand::Show:
    case TCliCommand::Export:
        return Read(output, request, devices);
    case TCliCommand::Set:
    case TCliCommand::Import:
        return Update(output, request, change, addresses, devices);
    default:
        return kExitUsage;
    }
}

} // namespace

#ifndef _WIN32
sigset_t StopSignals()
{
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    return stopSignals;
}
#endif

int RunCli(const QStringList& arguments, const TCliStreams& streams, const TControllerFactory& createController)
{
    // Restored only after the results are out: a second Ctrl+C that waits in
    // the mask must not cut off what is still buffered.
    const TSignalMaskScope mask;
    TOutput output(streams);
    const int code = RunCommand(output, arguments, createController);
    return output.Finish(code);
}

} // namespace tessaro
