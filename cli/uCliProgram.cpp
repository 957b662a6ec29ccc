#include "uCliProgram.h"

#include "uCliDevices.h"
#include "uCliFiles.h"
#include "uCliFormat.h"
#include "uCliJobs.h"
#include "uCliJson.h"
#include "uCliOptions.h"
#include "uCliStation.h"
#include "uCliText.h"
#include "uFileDescriptor.h"
#include "uHidrawController.h"

#include <cerrno>
#include <cstring>
#include <pthread.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <string>

#ifndef TESSARO_VERSION
#error "TESSARO_VERSION must name the project version"
#endif

namespace tessaro {

namespace {

// An exported configuration is a few hundred bytes.
constexpr std::size_t kConfigurationFileLimit = 64 * 1024;

class TOutput {
public:
    explicit TOutput(const TCliStreams& streams)
        : Streams_(streams)
    {
    }

    void Data(const std::string& text) const { std::fwrite(text.data(), 1, text.size(), Streams_.Out); }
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
                         QString::fromStdString(EscapeForTerminal(result.Device.Identity.Devnode)),
                         QString::fromStdString(result.Error)));
    }
    [[nodiscard]] bool ErrorIsTerminal() const { return ::isatty(::fileno(Streams_.Err)) != 0; }
    [[nodiscard]] const TCliStreams& Streams() const { return Streams_; }

private:
    TCliStreams Streams_;
};

int UsageProblem(const TOutput& output, const QString& problem)
{
    output.Problem(problem + QStringLiteral("\nTry 'tessaro-cli --help'."));
    return kExitUsage;
}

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

std::vector<TJobResult> RunOn(const TOutput& output, const std::vector<const TCliDevice*>& devices,
                              const TCliJob& job)
{
    std::vector<TJobResult> results = RunJobs(devices, job, ProgressOn(output, devices.size()));
    for (const TJobResult& result : results) {
        if (!result.Succeeded()) {
            output.DeviceProblem(result);
        }
    }
    return results;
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

// show and export: one read of one device.
int Read(const TOutput& output, const TCliRequest& request, const std::vector<TCliDevice>& devices)
{
    const TDeviceChoice choice = ChooseDevice(devices, request.Device);
    if (choice.Devices.empty()) {
        output.Problem(choice.Problem);
        return kExitNoDevice;
    }
    const std::vector<TJobResult> results = RunOn(output, choice.Devices, TCliJob{});
    const TJobResult& result = results.front();
    if (!result.Succeeded()) {
        return ExitCodeOf(results);
    }
    const TCliDevice& device = result.Device;
    const TKorvanWifiConfiguration& configuration = *result.Configuration;
    if (request.Command == TCliCommand::Show) {
        output.Data(request.Json ? FormatJson(ConfigurationJson(device.Identity.Devnode, device.Identity.SerialNumber,
                                                                configuration, request.ShowPassword))
                                 : ConfigurationText(device, configuration, request.ShowPassword));
        return kExitDone;
    }
    const std::string json =
        FormatJson(ConfigurationJson(device.Identity.Devnode, device.Identity.SerialNumber, configuration, true));
    if (!request.Output) {
        output.Data(json);
        return kExitDone;
    }
    const std::string problem = WriteSecretFile(*request.Output, json);
    if (!problem.empty()) {
        output.Problem(problem);
        return kExitDeviceFailed;
    }
    return kExitDone;
}

// set and import: read, change, write, read back, on one device or all.
int Update(const TOutput& output, const TCliRequest& request, const TConfigurationChange& change,
           const std::vector<TCliDevice>& devices)
{
    const TDeviceChoice choice = request.All ? ChooseAll(devices) : ChooseDevice(devices, request.Device);
    if (choice.Devices.empty()) {
        output.Problem(choice.Problem);
        return kExitNoDevice;
    }
    TCliJob job;
    job.Kind = TCliJob::TKind::Update;
    job.Change = change;
    job.DryRun = request.DryRun;
    const std::vector<TJobResult> results = RunOn(output, choice.Devices, job);
    output.Data(request.Json ? ResultsJson(results) : ResultsText(results, request.DryRun));
    return ExitCodeOf(results);
}

// apply: present devices, and with --watch every one plugged in until a stop signal.
int Apply(const TOutput& output, const TCliRequest& request, const TConfigurationChange& change,
          THidController& controller, int stopFd)
{
    TCliJob job;
    job.Kind = TCliJob::TKind::Update;
    job.Change = change;
    if (!request.Watch) {
        const std::vector<TCliDevice> devices = ListDevices(controller);
        const TDeviceChoice choice = ChooseAll(devices);
        if (choice.Devices.empty()) {
            output.Problem(choice.Problem);
            return kExitNoDevice;
        }
        const std::vector<TJobResult> results = RunJobs(choice.Devices, job);
        for (const TJobResult& result : results) {
            output.Data(StationLine(result, CurrentTimeText()));
        }
        return ExitCodeOf(results);
    }
    if (output.ErrorIsTerminal()) {
        output.Problem(QStringLiteral("waiting for devices; Ctrl+C ends."));
    }
    TProvisioningStation station(controller, job, output.Streams().Out);
    return station.Run(stopFd);
}

// The settings a set names, with the pass phrase read now; a problem is a usage error.
bool ReadSetChange(const TOutput& output, const TCliRequest& request, TConfigurationChange& change, QString& problem)
{
    change = request.Change;
    if (!request.PasswordFromStdin && !request.PasswordFile) {
        return true;
    }
    const TReadBytes password = request.PasswordFile ? ReadPassphraseFile(*request.PasswordFile)
                                                     : ReadPassphraseStream(output.Streams().In, output.Streams().Err);
    if (!password.Bytes) {
        problem = QString::fromStdString(password.Problem);
        return false;
    }
    change.Password = *password.Bytes;
    if (const std::optional<TChangeProblem> invalid = ValidateChange(change)) {
        problem = QString::fromStdString(DescribeProblem(*invalid));
        return false;
    }
    return true;
}

bool ReadFileChange(const TOutput& output, const TCliRequest& request, TConfigurationChange& change, QString& problem)
{
    const TReadBytes file = ReadWholeFile(request.File, output.Streams().In, kConfigurationFileLimit);
    if (!file.Bytes) {
        problem = QString::fromStdString(file.Problem);
        return false;
    }
    const TJsonImport parsed =
        ParseConfigurationJson(QByteArray(file.Bytes->data(), static_cast<qsizetype>(file.Bytes->size())));
    if (!parsed.Problem.empty()) {
        problem = QString::fromStdString(parsed.Problem);
        return false;
    }
    if (const std::optional<TChangeProblem> invalid = ValidateChange(parsed.Change)) {
        problem = QString::fromStdString(DescribeProblem(*invalid));
        return false;
    }
    if (parsed.Change.IsEmpty()) {
        problem = QStringLiteral("The file names no setting to write.");
        return false;
    }
    change = parsed.Change;
    return true;
}

// A signalfd for the stop stopSignals, which stay blocked; -1 on failure.
int OpenStopSignals()
{
    const sigset_t stopSignals = StopSignals();
    ::pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    return ::signalfd(-1, &stopSignals, SFD_CLOEXEC | SFD_NONBLOCK);
}

} // namespace

sigset_t StopSignals()
{
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    return stopSignals;
}

int RunCli(const QStringList& arguments, const TCliStreams& streams)
{
    const TOutput output(streams);
    const TCliParse parse = ParseCommandLine(arguments);
    if (!parse.Request) {
        return UsageProblem(output, parse.Problem);
    }
    const TCliRequest& request = *parse.Request;
    const bool watching = request.Command == TCliCommand::Apply && request.Watch;
    TFileDescriptor stopSignals;
    if (watching) {
        stopSignals.Reset(OpenStopSignals());
        if (!stopSignals) {
            output.Problem(QStringLiteral("cannot watch for Ctrl+C: %1").arg(QString::fromLocal8Bit(std::strerror(errno))));
            return kExitDeviceFailed;
        }
    } else {
        const sigset_t blocked = StopSignals();
        ::pthread_sigmask(SIG_UNBLOCK, &blocked, nullptr);
    }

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
    QString problem;
    const bool readsFile = request.Command == TCliCommand::Import || request.Command == TCliCommand::Apply;
    if ((request.Command == TCliCommand::Set && !ReadSetChange(output, request, change, problem))
        || (readsFile && !ReadFileChange(output, request, change, problem))) {
        output.Problem(problem);
        return kExitUsage;
    }

    // Listing reads sysfs only; nodes are opened by the jobs, one per device.
    THidrawController controller(nullptr);
    if (request.Command == TCliCommand::Apply) {
        return Apply(output, request, change, controller, stopSignals.Get());
    }
    const std::vector<TCliDevice> devices = ListDevices(controller);
    switch (request.Command) {
    case TCliCommand::List:
        return List(output, request, devices);
    case TCliCommand::Show:
    case TCliCommand::Export:
        return Read(output, request, devices);
    case TCliCommand::Set:
    case TCliCommand::Import:
        return Update(output, request, change, devices);
    default:
        return kExitUsage;
    }
}

} // namespace tessaro
