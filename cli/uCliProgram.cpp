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
#ifdef _WIN32
        // Standard output is fully buffered there (see main): each result
        // still leaves at once, in one write instead of one per byte.
        if (std::fflush(Streams_.Out) != 0 && WriteError_ == 0) {
            WriteError_ = errno != 0 ? errno : EIO;
        }
#endif
    }
    void Data(const QString& text) const
    {
        Data(text.toStdString());
    }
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
    void Problem(const std::string& text) const
    {
        Problem(QString::fromStdString(text));
    }
    void DeviceProblem(const TJobResult& result) const
    {
        Problem(QStringLiteral("%1 (%2): %3")
                    .arg(DeviceLabel(result.Device),
                         QString::fromStdString(EscapeForTerminal(result.Device.Identity.Path)),
                         QString::fromStdString(result.Problem->Text)));
    }
    // A problem that ends a command before any device result; its exit code.
    int Fail(const TCliProblem& problem, bool pointToHelp = false) const
    {
        Problem(pointToHelp ? problem.Text + "\nTry 'tessaro-cli --help'." : problem.Text);
        if (Json_) {
            const TJsonObject object = ProblemJson(problem);
            Data(JsonLines_ ? FormatJsonLine(object) : FormatJson(object));
        }
        return ExitCodeFor(problem.Code);
    }
    [[nodiscard]] bool Json() const noexcept
    {
        return Json_;
    }
    [[nodiscard]] bool ErrorIsTerminal() const
    {
        return IsTerminal(Streams_.Err);
    }
    [[nodiscard]] const TCliStreams& Streams() const
    {
        return Streams_;
    }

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
    if (!choice) {
        return output.Fail(*choice.Problem());
    }
    const TJobRun run = RunOn(output, *choice, JobFor(request, TCliJob::TKind::Read));
    const TJobResult& result = run.Results.front();
    if (!result.Succeeded()) {
        if (output.Json()) {
            output.Data(FormatJson(ProblemJson(*result.Problem)));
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
    if (const TCliStatus written = WriteSecretFile(*request.Output, json, request.Force); !written) {
        output.Problem(written.Problem()->Text);
        return kExitLocalOutput;
    }
    return kExitDone;
}

// A static address belongs to one device: a change that names one goes to
// one device per run at most (a station counts as many). Only the settings
// every device gets count; a device's own (TCliJob::ChangeFor) do not.
TCliStatus CheckSharedAddress(const TCliRequest& request, const TCliJob& job, std::size_t devices)
{
    const bool many = devices > 1 || (request.Command == TCliCommand::Apply && request.Watch);
    if (!job.Change.IP || !many) {
        return {};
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
    return TCliProblem{TCliErrorCode::StaticAddress, message.toStdString()};
}

// set and import: read, change, write, read back, on one device or all.
int Update(const TOutput& output, const TCliRequest& request, const TConfigurationChange& change,
           const std::optional<TAddressTable>& addresses, const std::vector<TCliDevice>& devices)
{
    const TDeviceChoice choice = request.All ? ChooseAll(devices) : ChooseDevice(devices, request.Device);
    if (!choice && request.All) {
        // --all over no device is an empty list of results.
        if (request.Json) {
            output.Data(ResultsJson({}, request.DryRun));
        }
        output.Problem(choice.Problem()->Text);
        return ExitCodeFor(choice.Problem()->Code);
    }
    if (!choice) {
        return output.Fail(*choice.Problem());
    }
    TCliJob job = JobFor(request, TCliJob::TKind::Update, change, addresses);
    if (const TCliStatus shared = CheckSharedAddress(request, job, choice->size()); !shared) {
        return output.Fail(*shared.Problem());
    }
    job.SharedSerials = SharedSerialsOf(*choice);
    const TStopSignals stop;
    const TJobRun run = RunOn(output, *choice, job, stop.Fd());
    output.Data(request.Json ? ResultsJson(run.Results, request.DryRun) : ResultsText(run.Results, request.DryRun));
    return ExitCodeOf(output, run, choice->size());
}

// apply: present devices, and with --watch every one plugged in until a stop signal.
int Apply(const TOutput& output, const TCliRequest& request, const TConfigurationChange& change,
          const std::optional<TAddressTable>& addresses, THidController& controller, TWaitHandle stopFd)
{
    TCliJob job = JobFor(request, TCliJob::TKind::Update, change, addresses);
    if (!request.Watch) {
        const std::vector<TCliDevice> devices = ListDevices(controller);
        const TDeviceChoice choice = ChooseAll(devices);
        if (!choice) {
            return output.Fail(*choice.Problem());
        }
        if (const TCliStatus shared = CheckSharedAddress(request, job, choice->size()); !shared) {
            return output.Fail(*shared.Problem());
        }
        job.SharedSerials = SharedSerialsOf(*choice);
        const TStopSignals stop;
        const TJobRun run = RunJobs(*choice, job, {}, stop.Fd());
        for (const TJobResult& result : run.Results) {
            output.Data(StationLine(result, CurrentTimeText(), request.Json));
        }
        return ExitCodeOf(output, run, choice->size());
    }
    if (const TCliStatus shared = CheckSharedAddress(request, job, 0); !shared) {
        return output.Fail(*shared.Problem());
    }
    if (output.ErrorIsTerminal()) {
        output.Problem(QStringLiteral("waiting for devices; Ctrl+C ends."));
    }
    TProvisioningStation station(controller, job, output.Streams().Out, request.Json);
    return station.Run(stopFd);
}

// The settings a set names, with the pass phrase read now.
TCliResult<TConfigurationChange> ReadSetChange(const TOutput& output, const TCliRequest& request)
{
    TConfigurationChange change = request.Change;
    if (!request.PasswordFromStdin && !request.PasswordFile) {
        return change;
    }
    const TReadBytes password = request.PasswordFile ? ReadPassphraseFile(*request.PasswordFile)
                                                     : ReadPassphraseStream(output.Streams().In, output.Streams().Err);
    if (!password) {
        return *password.Problem();
    }
    // Nothing typed, an empty file, /dev/null or a pipe whose writer failed:
    // never a request to clear every device's pass phrase.
    if (password->empty()) {
        const QString from = request.PasswordFile ? QStringLiteral("The password in %1").arg(*request.PasswordFile)
                                                  : QStringLiteral("The password from standard input");
        return TCliProblem{
            TCliErrorCode::InvalidValue,
            QStringLiteral("%1 is empty; to clear the password, give --no-password.").arg(from).toStdString()};
    }
    change.Password = *password;
    if (const std::optional<TChangeProblem> invalid = ValidateChange(change)) {
        return TCliProblem{TCliErrorCode::InvalidValue, DescribeProblem(*invalid)};
    }
    return change;
}

// With an address table, each device's ip and mask come from the table, and
// the file may name nothing else.
TCliResult<TConfigurationChange> ReadFileChange(const TOutput& output, const TCliRequest& request, bool withAddresses)
{
    const TReadBytes file = ReadWholeFile(request.File, output.Streams().In, kConfigurationFileLimit);
    if (!file) {
        return *file.Problem();
    }
    const TJsonImport parsed = ParseConfigurationJson(QByteArray(file->data(), static_cast<qsizetype>(file->size())));
    if (!parsed) {
        return *parsed.Problem();
    }
    TConfigurationChange kept = WithoutFields(*parsed, request.Omit);
    if (withAddresses) {
        kept.IP.reset();
        kept.Mask.reset();
    }
    if (const std::optional<TChangeProblem> invalid = ValidateChange(kept)) {
        return TCliProblem{TCliErrorCode::InvalidValue, DescribeProblem(*invalid)};
    }
    if (kept.IsEmpty() && !withAddresses) {
        return FileProblem(parsed->IsEmpty() ? "The file names no setting to write."
                                             : "The file names no setting to write besides those of --omit.");
    }
    return kept;
}

TCliResult<TAddressTable> ReadAddresses(const TOutput& output, const QString& path)
{
    const TReadBytes file = ReadWholeFile(path, output.Streams().In, kAddressTableLimit);
    if (!file) {
        return *file.Problem();
    }
    return ParseAddressTable(*file);
}

// What a command writes, read and checked before any device is touched.
struct TCliInput {
    TConfigurationChange Change;
    std::optional<TAddressTable> Addresses;
};

TCliResult<TCliInput> ReadInput(const TOutput& output, const TCliRequest& request)
{
    TCliInput input;
    if (request.Command == TCliCommand::Set) {
        TCliResult<TConfigurationChange> read = ReadSetChange(output, request);
        if (!read) {
            return *read.Problem();
        }
        input.Change = std::move(*read);
    } else if (request.Command == TCliCommand::Import || request.Command == TCliCommand::Apply) {
        TCliResult<TConfigurationChange> read = ReadFileChange(output, request, request.Addresses.has_value());
        if (!read) {
            return *read.Problem();
        }
        input.Change = std::move(*read);
        if (request.Addresses) {
            TCliResult<TAddressTable> table = ReadAddresses(output, *request.Addresses);
            if (!table) {
                return *table.Problem();
            }
            input.Addresses = std::move(*table);
        }
    } else if (request.Command == TCliCommand::Export && request.Output) {
        if (const TCliStatus target = CheckSecretFileTarget(*request.Output, request.Force); !target) {
            return *target.Problem();
        }
    }
    return input;
}

int RunCommand(TOutput& output, const QStringList& arguments, const TControllerFactory& createController)
{
    const TCliParse parse = ParseCommandLine(arguments);
    if (!parse.Request) {
        // apply --json is read line by line, its failure too.
        output.SetJson(parse.Json, arguments.size() > 1 && arguments.at(1) == QLatin1String("apply"));
        return output.Fail(*parse.Request.Problem(), true);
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
    TCliResult<TCliInput> input = ReadInput(output, request);
    if (!input) {
        return output.Fail(*input.Problem());
    }
    const TConfigurationChange& change = input->Change;
    const std::optional<TAddressTable>& addresses = input->Addresses;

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
