// The Ansible collection as a user runs it: ansible-playbook with a local
// connection and the collection installed from its built tarball drive the
// real tessaro-cli among the emulated hidraw nodes of a umockdev test bed
// (this program runs under umockdev-wrapper; ansible-playbook, its modules and
// tessaro-cli inherit the test bed). What a device was sent is counted on the
// device's side, never taken from Ansible's word.

#include "FileAccessRights.h"
#include "uConfigurationProtocol.h"
#include "uUmockdevTestbed.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace tessaro::test {
namespace {

// The pass phrase a playbook sets, and the one the devices hold before: neither
// may appear in anything Ansible prints or tessaro-cli is given as arguments.
constexpr const char* kPassphrase = "Vault-Only-7731";
// Settings() puts it in the configurations the emulated devices start with, so output that shows
// it can only come from a read of a device, not from the playbook.
constexpr const char* kHeldPassphrase = "tin-roof-42";

// A plain, case-sensitive byte search. An empty part counts as found.
bool Contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// A file that cannot be opened reads as an empty string. RunPlaybook relies on this:
// tool-calls.log does not exist when a run never started tessaro-cli.
std::string Read(const QString& path)
{
    std::ifstream stream(path.toStdString(), std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(stream)), {});
}

// Creates the parent directories first, so a path such as bin/tessaro-cli needs no setup, and
// replaces what the file held. The stream is a temporary, so the content is flushed and the file
// closed before the next statement can start a program that reads it.
void Write(const QString& path, const std::string& content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    std::ofstream(path.toStdString(), std::ios::binary) << content;
}

// ExitCode stays -1 for a program that did not start, crashed or was killed, so it cannot be taken
// for the program's own exit status.
struct TRun {
    int ExitCode = -1;
    std::string Out;
    std::string Err;
    [[nodiscard]] std::string All() const { return Out + Err; }
};

// GoogleTest finds this overload by argument-dependent lookup, so testing::PrintToString(run) in
// the failure messages shows the output as text instead of the bytes of the object.
void PrintTo(const TRun& run, std::ostream* out)
{
    *out << "exit " << run.ExitCode << "\n--- stdout\n" << run.Out << "--- stderr\n" << run.Err;
}

// Runs one program to its end and returns its output. Arguments go over as a list with no shell
// between, so spaces and braces in them need no quoting. Trouble with starting or finishing is
// recorded with ADD_FAILURE, because the fatal ASSERT macros cannot be used in a function that
// returns a value; the caller still gets a TRun to look at.
TRun RunProgram(const QString& program, const QStringList& arguments, const QProcessEnvironment& environment,
                const QString& directory, const std::function<void()>& inChild = {})
{
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(directory);
    if (inChild) {
        // The modifier runs in the child between fork and exec, so what it changes holds for the
        // program and the processes that program starts, while the test process keeps its own
        // rights.
        process.setChildProcessModifier(inChild);
    }
    process.start();
    TRun run;
    if (!process.waitForStarted(10000)) {
        ADD_FAILURE() << program.toStdString() << " did not start: " << process.errorString().toStdString();
        return run;
    }
    // Standard input is at its end from here on, so a program that asks a question gets end of
    // file instead of waiting until the time limit.
    process.closeWriteChannel();
    if (!process.waitForFinished(240000)) {
        // After 240 seconds the program is killed. The second wait lets QProcess collect the ended
        // process, so that the output and exit status read below are final.
        process.kill();
        process.waitForFinished();
        ADD_FAILURE() << program.toStdString() << " did not finish: " << arguments.join(' ').toStdString();
    }
    run.Out = process.readAllStandardOutput().toStdString();
    run.Err = process.readAllStandardError().toStdString();
    // exitCode() means something only after a normal exit. A crash, or the kill above, becomes -1.
    run.ExitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return run;
}

TKorvanWifiConfiguration Settings(const char* ssid, std::uint8_t last)
{
    return {
        .SSID = ssid,
        .Password = kHeldPassphrase,
        .Security = 0,
        .DHCP = true,
        .IP = {192, 168, 1, last},
        .Mask = {255, 255, 255, 0},
        .MAC = {0x00, 0x1B, 0x2C, 0x3D, 0x4E, last},
    };
}

// One task's result as the module returned it (the test callback's record).
struct TTaskResult {
    QString Status; // ok, failed, skipped; empty when the task did not run
    QJsonObject Result;

    // A missing "msg" gives an empty string, and Devices() gives an empty array in the same way,
    // so both can be called on the result of a task that did not run.
    [[nodiscard]] std::string Message() const { return Result.value("msg").toString().toStdString(); }
    [[nodiscard]] QJsonArray Devices() const { return Result.value("devices").toArray(); }
    // The entry of devices with this serial number.
    [[nodiscard]] QJsonObject Device(const QString& serial) const
    {
        // Without a match the caller gets an empty object, whose values read as empty strings, so
        // an expectation of a certain text fails there instead of crashing.
        for (const QJsonValue& device : Devices()) {
            if (device.toObject().value("serial").toString() == serial) {
                return device.toObject();
            }
        }
        return {};
    }
};

struct TPlaybookRun {
    TRun Run;
    // Kept in the order the callback wrote the records. A list of pairs rather than a map, so two
    // tasks of one name both stay in it.
    std::vector<std::pair<QString, TTaskResult>> Tasks;
    // The argument lists tessaro-cli was started with, one line each.
    std::string ToolCalls;

    // Returns the first record of that name, or a default one with an empty Status when there is
    // none.
    [[nodiscard]] TTaskResult Task(const QString& name) const
    {
        for (const auto& [taskName, result] : Tasks) {
            if (taskName == name) {
                return result;
            }
        }
        return {};
    }
    // "changed=1" and the like from the play recap.
    [[nodiscard]] int Recap(const char* counter) const
    {
        // With the counter "changed", a recap line "station : ok=1 changed=1" yields 1. The dot
        // does not match a line break, so the number has to stand on the station's own line.
        const QRegularExpression pattern(QStringLiteral("station\\s+:.*\\b%1=(\\d+)").arg(QLatin1String(counter)));
        const QRegularExpressionMatch match = pattern.match(QString::fromStdString(Run.Out));
        // -1 stands for no recap at all, for example when ansible-playbook stopped before the
        // play, and so differs from a counter of 0.
        return match.hasMatch() ? match.captured(1).toInt() : -1;
    }
};

void PrintTo(const TPlaybookRun& run, std::ostream* out)
{
    // Calls the overload for TRun, then adds the logged argument lists, which show what the module
    // made of the task.
    PrintTo(run.Run, out);
    *out << "--- tessaro-cli calls\n" << run.ToolCalls;
}

struct TPlaybookOptions {
    QStringList Arguments;
    // False: tessaro-cli is nowhere on the PATH.
    bool WithTool = true;
    std::function<void()> InChild;
    // The inventory's host variables of the station, as YAML lines.
    std::string HostVariables;
    // Extra environment of ansible-playbook.
    std::vector<std::pair<QString, QString>> Environment;
    // True for a run whose output Ansible itself is known to put the pass
    // phrase in: the check of every run is left to the test.
    bool MayShowThePassphrase = false;
};

// Saves a test that needs nothing but extra arguments from spelling out the other options, which
// keep their defaults.
TPlaybookOptions Arguments(const QStringList& arguments)
{
    TPlaybookOptions options;
    options.Arguments = arguments;
    return options;
}

// An inventory with one station (this machine), a playbook of the given tasks,
// and what a run of it printed and returned.
class TAnsibleStation {
public:
    TAnsibleStation()
    {
        // A constructor cannot use the fatal ASSERT macros, so a directory that could not be made
        // is recorded as an ordinary failure.
        EXPECT_TRUE(Directory_.isValid());
        // An empty configuration: nothing of the machine's or the user's.
        Write(Path("ansible.cfg"), "");
        // Play() loads this file through vars_files, so tasks can write "{{ pass_phrase }}" and
        // the playbook's own text never holds the value.
        Write(Path("secrets.yml"), std::string("pass_phrase: ") + kPassphrase + "\n");
        // tessaro-cli as the modules find it: a shim on the PATH that notes
        // its arguments, then runs the real program.
        const QString shim = Path("bin/tessaro-cli");
        // "$*" joins the arguments with spaces into one log line per call, while "$@" hands them
        // on separately as they came. The exec replaces the shell, so standard input, which
        // carries the pass phrase, and the exit code pass between the module and the real program
        // untouched.
        Write(shim, "#!/bin/sh\nprintf '%s\\n' \"$*\" >>'" + Path("tool-calls.log").toStdString() + "'\nexec '"
                        + std::string(TESSARO_CLI) + "' \"$@\"\n");
        ::chmod(shim.toLocal8Bit().constData(), 0755);
    }

    // Only joins the names and does not look whether the file exists. Path(".") is used for the
    // directory itself.
    [[nodiscard]] QString Path(const char* name) const { return Directory_.filePath(QLatin1String(name)); }

    // Starts from the environment of the test program, because the children join the umockdev test
    // bed through variables inherited from it; an environment built from nothing would lose them.
    [[nodiscard]] QProcessEnvironment Environment(bool withTool) const
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        const QString path = environment.value("PATH", "/usr/bin:/bin");
        // The shim's directory goes first, so it wins over an installed tessaro-cli. With withTool
        // false the PATH stays as it is, and an installed tool would still be found; the test that
        // needs it absent looks for that beforehand.
        environment.insert("PATH", withTool ? Path("bin") + ':' + path : path);
        // Ansible takes the file named here before an ansible.cfg in the working directory, so the
        // empty one also holds for runs inside another directory, such as the copied example.
        environment.insert("ANSIBLE_CONFIG", Path("ansible.cfg"));
        environment.insert("ANSIBLE_HOME", Path("ansible-home"));
        environment.insert("ANSIBLE_LOCAL_TEMP", Path("ansible-home/tmp"));
        environment.insert("ANSIBLE_REMOTE_TEMP", Path("ansible-home/remote-tmp"));
        // AnsibleDoc::Problems replaces this value to look at a damaged copy of the collection.
        environment.insert("ANSIBLE_COLLECTIONS_PATH", QStringLiteral(TESSARO_ANSIBLE_COLLECTIONS));
        environment.insert("ANSIBLE_CALLBACK_PLUGINS", QStringLiteral(TESSARO_ANSIBLE_TEST_CALLBACKS));
        environment.insert("ANSIBLE_CALLBACKS_ENABLED", "record_results");
        // The callback writes its records here, one JSON object a line, and RunPlaybook reads them
        // back. They give the tests the returned values without parsing the screen output.
        environment.insert("TESSARO_RECORD_RESULTS", Path("results.jsonl"));
        // Colour codes would get in between the characters that Recap() and the checks of the diff
        // look for.
        environment.insert("ANSIBLE_NOCOLOR", "1");
        environment.insert("ANSIBLE_FORCE_COLOR", "0");
        environment.insert("ANSIBLE_RETRY_FILES_ENABLED", "0");
        environment.insert("ANSIBLE_DEPRECATION_WARNINGS", "1");
        return environment;
    }

    // Runs tasks (YAML, indented as list items of a play's tasks) on the station.
    TPlaybookRun Play(const std::string& tasks, const TPlaybookOptions& options = {})
    {
        // Written anew for each run, so host variables of an earlier run do not linger.
        // HostVariables is appended as it is, so its lines need six leading spaces to become keys
        // of station.
        Write(Path("inventory.yml"), "all:\n  hosts:\n    station:\n      ansible_connection: local\n"
                                     "      ansible_python_interpreter: /usr/bin/python3\n"
                                         + options.HostVariables);
        // Gathering facts would count as a task of its own. Without it the recap counts the given
        // tasks alone, so a play of one task reports ok=1.
        Write(Path("playbook.yml"), "- hosts: station\n  gather_facts: false\n  vars_files: [secrets.yml]\n"
                                    "  tasks:\n"
                                        + tasks);
        return RunPlaybook(QStringList{"-i", "inventory.yml", "playbook.yml"} + options.Arguments, options);
    }

    // ansible-playbook with these arguments in the station's directory.
    TPlaybookRun RunPlaybook(const QStringList& arguments, const TPlaybookOptions& options = {},
                             const QString& directory = {})
    {
        QFile::remove(Path("results.jsonl"));
        QFile::remove(Path("tool-calls.log"));
        TPlaybookRun run;
        QProcessEnvironment environment = Environment(options.WithTool);
        for (const auto& [name, value] : options.Environment) {
            environment.insert(name, value);
        }
        run.Run = RunProgram(QStringLiteral("ansible-playbook"), arguments, environment,
                             directory.isEmpty() ? Directory_.path() : directory, options.InChild);
        std::istringstream lines(Read(Path("results.jsonl")));
        for (std::string line; std::getline(lines, line);) {
            const QJsonObject record = QJsonDocument::fromJson(QByteArray::fromStdString(line)).object();
            run.Tasks.emplace_back(record.value("task").toString(),
                                   TTaskResult{record.value("status").toString(), record.value("result").toObject()});
        }
        run.ToolCalls = Read(Path("tool-calls.log"));
        // Whatever ran, the pass phrases are nowhere: not on the screen, not in
        // a returned value, not in tessaro-cli's arguments.
        const std::string everything = run.Run.All() + Read(Path("results.jsonl")) + run.ToolCalls;
        for (const char* secret : {kPassphrase, kHeldPassphrase}) {
            EXPECT_FALSE(Contains(run.ToolCalls, secret)) << "the pass phrase " << secret << " was an argument";
            EXPECT_TRUE(options.MayShowThePassphrase || !Contains(everything, secret))
                << "the pass phrase " << secret << " was shown\n"
                << testing::PrintToString(run);
        }
        return run;
    }

private:
    // Removes the directory and all files in it when the station goes, so tests share no
    // inventory, logs or vault files.
    QTemporaryDir Directory_;
};

// What ansible-doc --json says of a module of the installed collection.
QJsonObject Documentation(const TAnsibleStation& station, const char* module)
{
    const QString name = QStringLiteral("tessaro.wifi.%1").arg(QLatin1String(module));
    const TRun run = RunProgram("ansible-doc", {"--json", name}, station.Environment(true), station.Path("."));
    EXPECT_EQ(run.ExitCode, 0) << testing::PrintToString(run);
    return QJsonDocument::fromJson(QByteArray::fromStdString(run.Out)).object().value(name).toObject();
}

// The keys of objects that a RETURN block's contains does not document,
// at any depth, as "devices[].settings.ssid_hex".
void CollectUndocumented(const QJsonObject& returned, const QJsonObject& documented, const std::string& where,
                         std::set<std::string>& undocumented)
{
    for (auto entry = returned.begin(); entry != returned.end(); ++entry) {
        const std::string name = where + entry.key().toStdString();
        if (where.empty() && entry.key().startsWith("_ansible_")) {
            continue; // Ansible's own
        }
        if (!documented.contains(entry.key())) {
            undocumented.insert(name);
            continue;
        }
        const QJsonObject contains = documented.value(entry.key()).toObject().value("contains").toObject();
        if (entry->isObject()) {
            CollectUndocumented(entry->toObject(), contains, name + ".", undocumented);
        } else if (entry->isArray()) {
            for (const QJsonValue& element : entry->toArray()) {
                CollectUndocumented(element.toObject(), contains, name + "[].", undocumented);
            }
        }
    }
}

// Emulated devices on one side and an Ansible station on the other. A test adds modules, plays
// tasks through Station and then compares what Ansible reported with what the emulators hold and
// counted.
class AnsibleTestbed : public testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so no test reaches the
        // Testbed pointer while it is still null.
        ASSERT_TRUE(TUmockdevTestbed::IsPreloaded()) << "runs only under umockdev-wrapper, as ctest starts it";
        Testbed = std::make_unique<TUmockdevTestbed>();
    }

    // The serial number is the key that ties the two sides together: playbooks name devices by it
    // and TTaskResult::Device() looks entries up by it.
    TEmulatedHidNode& AddModule(const std::string& serial, const TKorvanWifiConfiguration& configuration)
    {
        TEmulatedHidDescription description;
        description.SerialNumber = serial;
        description.Configuration = configuration;
        return Testbed->AddDevice(description, false);
    }

    // Counts write requests that arrived, whether or not they succeeded, so 0 shows that nothing
    // was even tried. The count runs on over several playbook runs of a test: after one write and
    // a second run without any it is still 1.
    static std::size_t Writes(TEmulatedHidNode& node)
    {
        std::size_t count = 0;
        node.WithEmulator([&](TDeviceEmulator& emulator) { count = emulator.RequestsReceived(kWriteInstruction); });
        return count;
    }
    // The same count for read requests; it shows whether a task talked to the device at all.
    static std::size_t Reads(TEmulatedHidNode& node)
    {
        std::size_t count = 0;
        node.WithEmulator([&](TDeviceEmulator& emulator) { count = emulator.RequestsReceived(kReadInstruction); });
        return count;
    }

    // Made in SetUp after the preload check rather than with the fixture, hence a pointer.
    std::unique_ptr<TUmockdevTestbed> Testbed;
    TAnsibleStation Station;
};

// Names five settings and leaves out the IP and the mask, so that tests can see those two stay as
// they were. The task is called "set" because Task("set") looks it up by that name.
const std::string kSetWorkshop = R"(    - name: set
      tessaro.wifi.config:
        device: all
        ssid: Workshop
        password: "{{ pass_phrase }}"
        security: WPA2 (AES)
        dhcp: false
      register: set
)";

// The second run uses the same tasks against the devices as the first run left them, so any
// further write would mean the module did not recognise its own result.
TEST_F(AnsibleTestbed, FirstRunChangesTheDevicesASecondRunWritesNothing)
{
    TEmulatedHidNode& first = AddModule("KV-1", Settings("Lab", 1));
    TEmulatedHidNode& second = AddModule("KV-2", Settings("Lab", 2));

    const TPlaybookRun run = Station.Play(kSetWorkshop, Arguments({"--diff"}));
    ASSERT_EQ(run.Run.ExitCode, 0) << testing::PrintToString(run);
    // The recap counts tasks, not devices: two modules were changed by one task, so the number is
    // 1.
    EXPECT_EQ(run.Recap("changed"), 1) << run.Run.Out;
    const TTaskResult set = run.Task("set");
    EXPECT_TRUE(set.Result.value("changed").toBool());
    for (TEmulatedHidNode* node : {&first, &second}) {
        const TKorvanWifiConfiguration held = node->Configuration();
        EXPECT_EQ(held.SSID, "Workshop");
        EXPECT_EQ(held.Password, kPassphrase);
        // The name "WPA2 (AES)" in the task is stored on the device as the number 5.
        EXPECT_EQ(held.Security, 5);
        EXPECT_FALSE(held.DHCP);
        // Not named, so as it was.
        EXPECT_EQ(held.IP, Settings("Lab", node == &first ? 1 : 2).IP);
        // All settings that differ reach a device in a single write request.
        EXPECT_EQ(Writes(*node), 1U);
        const QString serial = QString::fromStdString(node->Description().SerialNumber);
        const QJsonObject device = set.Device(serial);
        EXPECT_EQ(device.value("result").toString(), "changed") << serial.toStdString();
        EXPECT_EQ(device.value("node").toString().toStdString(), node->Devnode());
        const QJsonObject changes = device.value("changes").toObject();
        EXPECT_EQ(changes.value("ssid").toObject().value("old").toString(), "Lab");
        EXPECT_EQ(changes.value("ssid").toObject().value("new").toString(), "Workshop");
        // The whole object is compared, so an added "old" or "new" with the pass phrase in it
        // would fail here.
        EXPECT_EQ(changes.value("password").toObject(), (QJsonObject{{"changed", true}}));
    }
    // --diff on a real run: from the same old and new values.
    const QJsonObject after = set.Result.value("diff").toObject().value("after").toObject();
    // The diff labels a device with its serial number followed by its node in brackets.
    EXPECT_EQ(after.value("KV-1 (" + QString::fromStdString(first.Devnode()) + ")").toObject().value("ssid").toString(),
              "Workshop")
        << testing::PrintToString(run);

    const TPlaybookRun again = Station.Play(kSetWorkshop);
    ASSERT_EQ(again.Run.ExitCode, 0) << testing::PrintToString(again);
    EXPECT_EQ(again.Recap("changed"), 0) << again.Run.Out;
    EXPECT_EQ(again.Recap("ok"), 1);
    // The default of true makes a result without "changed" fail, where the usual default of false
    // would let it pass.
    EXPECT_FALSE(again.Task("set").Result.value("changed").toBool(true));
    for (const QJsonValue& device : again.Task("set").Devices()) {
        EXPECT_EQ(device.toObject().value("result").toString(), "unchanged");
    }
    // Still the one write of the first run, as the count is not reset between runs.
    EXPECT_EQ(Writes(first), 1U);
    EXPECT_EQ(Writes(second), 1U);
    // The pass phrase went to the tool on its standard input.
    EXPECT_TRUE(Contains(again.ToolCalls, "--password-stdin")) << again.ToolCalls;
}

TEST_F(AnsibleTestbed, CheckModeShowsTheDiffWithoutThePassphraseAndWritesNothing)
{
    TEmulatedHidNode& first = AddModule("KV-1", Settings("Lab", 1));
    // The first has no pass phrase yet: the diff may not show an old one.
    first.WithEmulator([](TDeviceEmulator& emulator) {
        TKorvanWifiConfiguration configuration = emulator.Configuration();
        configuration.Password.clear();
        emulator.SetConfiguration(configuration);
    });
    TEmulatedHidNode& second = AddModule("KV-2", Settings("Workshop", 2));
    second.WithEmulator([](TDeviceEmulator& emulator) {
        TKorvanWifiConfiguration configuration = emulator.Configuration();
        configuration.Security = 5;
        configuration.DHCP = false;
        emulator.SetConfiguration(configuration);
    });
    const TKorvanWifiConfiguration firstBefore = first.Configuration();
    const TKorvanWifiConfiguration secondBefore = second.Configuration();

    const TPlaybookRun run = Station.Play(kSetWorkshop, Arguments({"--check", "--diff"}));
    ASSERT_EQ(run.Run.ExitCode, 0) << testing::PrintToString(run);
    // It would change: check mode says so, and writes nothing.
    EXPECT_EQ(run.Recap("changed"), 1) << run.Run.Out;
    EXPECT_EQ(Writes(first), 0U);
    EXPECT_EQ(Writes(second), 0U);
    EXPECT_EQ(first.Configuration(), firstBefore);
    EXPECT_EQ(second.Configuration(), secondBefore);
    EXPECT_TRUE(Contains(run.ToolCalls, "--dry-run")) << run.ToolCalls;

    // The diff as the user sees it: old and new per device, the pass phrase only as changed.
    const std::string& out = run.Run.Out;
    const std::string firstLabel = "\"KV-1 (" + first.Devnode() + ")\"";
    EXPECT_TRUE(Contains(out, "--- before")) << out;
    EXPECT_TRUE(Contains(out, "+++ after")) << out;
    EXPECT_TRUE(Contains(out, firstLabel)) << out;
    EXPECT_TRUE(Contains(out, "-        \"ssid\": \"Lab\"")) << out;
    EXPECT_TRUE(Contains(out, "+        \"ssid\": \"Workshop\"")) << out;
    EXPECT_TRUE(Contains(out, "-        \"security\": 0")) << out;
    EXPECT_TRUE(Contains(out, "+        \"security\": 5")) << out;
    EXPECT_TRUE(Contains(out, "+        \"dhcp\": false")) << out;
    EXPECT_TRUE(Contains(out, "\"password\": \"(a new pass phrase)\"")) << out;
    EXPECT_TRUE(Contains(out, "-        \"password\": \"(no pass phrase)\"")) << out;
    // Only the second had one.
    const QJsonObject before = run.Task("set").Result.value("diff").toObject().value("before").toObject();
    EXPECT_EQ(before.value("KV-1 (" + QString::fromStdString(first.Devnode()) + ")").toObject().value("password"),
              "(no pass phrase)");
    EXPECT_EQ(before.value("KV-2 (" + QString::fromStdString(second.Devnode()) + ")").toObject().value("password"),
              "(the old pass phrase)");
    // The second device differs in its pass phrase only.
    const QJsonObject changes = run.Task("set").Device("KV-2").value("changes").toObject();
    EXPECT_EQ(changes.keys(), QStringList{"password"});
    EXPECT_EQ(run.Task("set").Device("KV-2").value("result").toString(), "changed");
}

TEST_F(AnsibleTestbed, ThePassphraseAppearsNowhereEvenAtVeryVerbose)
{
    TEmulatedHidNode& node = AddModule("KV-1", Settings("Lab", 1));
    // The one device present, so DEVICE is left out; the pass phrase the
    // device holds differs from the one set, so the diff has it changed.
    const std::string tasks = R"(    - name: set
      tessaro.wifi.config:
        password: "{{ pass_phrase }}"
        ssid: Workshop
    - name: read
      tessaro.wifi.info:
        settings: true
)";
    // Every run checks the output for both pass phrases (TAnsibleStation::RunPlaybook).
    const TPlaybookRun checked = Station.Play(tasks, Arguments({"-vvv", "--check", "--diff"}));
    // The run with --check comes first and leaves the device as it was, so the real run after it
    // still has a change to show and to write.
    EXPECT_EQ(checked.Run.ExitCode, 0) << testing::PrintToString(checked);
    const TPlaybookRun run = Station.Play(tasks, Arguments({"-vvv", "--diff"}));
    EXPECT_EQ(run.Run.ExitCode, 0) << testing::PrintToString(run);
    // The pass phrase did reach the device. Without this check, its absence from the output could
    // simply mean that it was never used.
    EXPECT_EQ(node.Configuration().Password, kPassphrase);
    // What -vvv shows of the module's arguments.
    EXPECT_TRUE(Contains(run.Run.Out, "VALUE_SPECIFIED_IN_NO_LOG_PARAMETER")) << run.Run.Out;
    EXPECT_FALSE(run.Task("read").Devices().at(0).toObject().value("settings").toObject().contains("password"));

    // And when the device fails with the pass phrase in hand.
    node.WithEmulator([](TDeviceEmulator& emulator) { emulator.Faults().WriteResultCode = 1; });
    // The device holds kPassphrase since the run before. The added x makes the value differ, so
    // the module has to attempt the write that the emulator now refuses, and the text still
    // contains kPassphrase for the search in RunPlaybook.
    const TPlaybookRun failed = Station.Play(R"(    - name: set
      tessaro.wifi.config:
        password: "{{ pass_phrase }}x"
)",
                                             Arguments({"-vvv"}));
    // 2 is the exit code of ansible-playbook when a task has failed on a host.
    EXPECT_EQ(failed.Run.ExitCode, 2) << testing::PrintToString(failed);
    EXPECT_EQ(failed.Task("set").Status, "failed");
}

// Where Ansible itself prints the pass phrase, beyond the module's reach:
// the README says so, and its remedy holds.
TEST_F(AnsibleTestbed, TheReadmeNamesWhereAnsibleItselfShowsThePassphrase)
{
    AddModule("KV-1", Settings("Lab", 1));
    const std::string readme = Read(TESSARO_ANSIBLE_COLLECTIONS "/ansible_collections/tessaro/wifi/README.md");
    ASSERT_FALSE(readme.empty());
    // A loop whose items hold the pass phrase; the second item fails.
    const std::string loop = R"(    - name: set
      tessaro.wifi.config:
        device: "{{ item.device }}"
        password: "{{ item.password }}"
      loop:
        - {device: KV-1, password: "{{ pass_phrase }}"}
        - {device: KV-9, password: "{{ pass_phrase }}"}
      loop_control:
        label: "{{ item.device }}"
)";
    TPlaybookOptions shows;
    shows.MayShowThePassphrase = true;
    const TPlaybookRun failedItem = Station.Play(loop, shows);
    EXPECT_EQ(failedItem.Run.ExitCode, 2) << testing::PrintToString(failedItem);
    EXPECT_TRUE(Contains(failedItem.Run.Out, kPassphrase)) << "Ansible no longer prints a failed item: "
                                                           << "the README may say less";
    TPlaybookOptions debug = shows;
    debug.Environment = {{"ANSIBLE_DEBUG", "1"}};
    const TPlaybookRun debugged =
        Station.Play("    - name: set\n      tessaro.wifi.config:\n        password: \"{{ pass_phrase }}\"\n", debug);
    EXPECT_EQ(debugged.Run.ExitCode, 0) << testing::PrintToString(debugged);
    EXPECT_TRUE(Contains(debugged.Run.All(), kPassphrase)) << "ANSIBLE_DEBUG no longer prints task data";
    for (const char* said : {"ANSIBLE_DEBUG=1", "no_log: true"}) {
        EXPECT_TRUE(Contains(readme, said)) << said;
    }
    EXPECT_FALSE(Contains(readme, "never returned, logged or shown"));

    // The README's remedy: no_log on the task hides every item (the run's own check).
    std::string hidden = loop;
    hidden.replace(hidden.find("      loop:"), 0, "      no_log: true\n");
    const TPlaybookRun quiet = Station.Play(hidden);
    EXPECT_EQ(quiet.Run.ExitCode, 2) << testing::PrintToString(quiet);
}

// A failure of the tool, or of the module before it, fails the task with a
// message in the playbook's words (parameters, not the tool's options), a
// stable error_code, rc when the tool ran, and nothing is written anywhere.
TEST_F(AnsibleTestbed, FailuresFailTheTaskWithTheToolsMessage)
{
    TEmulatedHidNode& first = AddModule("KV-1", Settings("Lab", 1));
    TEmulatedHidNode& second = AddModule("KV-2", Settings("Lab", 2));
    const std::string lockedNode = Testbed->RootDirectory() + second.Devnode();
    const auto noChange = [](TDeviceEmulator&) {};
    constexpr int kNotRun = -1; // the module's own refusal: tessaro-cli never ran
    const struct {
        const char* Name;
        std::string Task;
        std::function<void(TDeviceEmulator&)> OnSecond;
        bool Locked;
        std::vector<std::string> Message;
        const char* ErrorCode;
        int ExitCode;
    } rows[] = {
        {"missing device",
         "device: KV-9\n        dhcp: true",
         noChange,
         false,
         {"No device matches \"KV-9\""},
         "unknown_device",
         3},
        {"several devices, none named",
         "ssid: Garden",
         noChange,
         false,
         {"2 devices are present", "Name one with the device parameter, or give device: all."},
         "ambiguous_device",
         3},
        {"SSID too long",
         "device: all\n        ssid: " + std::string(31, 's'),
         noChange,
         false,
         {"The SSID is longer than 30 bytes."},
         "invalid_value",
         2},
        {"security not in the list",
         "device: KV-1\n        security: 9",
         noChange,
         false,
         {"The security \"9\" is not 0 to 7"},
         "invalid_value",
         2},
        // The road through import takes it by the same rule, and speaks of
        // parameters, not of the files the module gave the tool.
        {"security not in the list, with an address table",
         "device: KV-1\n        security: 9\n        addresses: {KV-1: {ip: 10.0.0.1, mask: 255.0.0.0}}",
         noChange,
         false,
         {"The security is not a known security name."},
         "invalid_value",
         2},
        {"address without a mask",
         "device: all\n        dhcp: false\n        addresses: {KV-1: {ip: 10.0.0.1}, KV-2: {ip: 10.0.0.2, mask: "
         "255.0.0.0}}",
         noChange,
         false,
         {"The addresses parameter's entry \"KV-1\" needs mask"},
         "invalid_value",
         2},
        {"timeout too short",
         "device: KV-1\n        ssid: Garden\n        timeout: 50",
         noChange,
         false,
         {"timeout takes milliseconds from 200 to"},
         "invalid_value",
         2},
        {"wait too long",
         "device: KV-1\n        ssid: Garden\n        wait: 3601",
         noChange,
         false,
         {"wait takes whole seconds from 0 to 3600"},
         "invalid_value",
         2},
        {"one address for two devices",
         "device: all\n        ip: 10.0.0.5",
         noChange,
         false,
         {"the same IP address", "give each device its own address with the addresses parameter"},
         "static_address",
         2},
        {"no reply",
         "device: KV-2\n        ssid: Garden",
         [](TDeviceEmulator& emulator) { emulator.Faults().NoReply = true; },
         false,
         {"KV-2", "no reply"},
         "no_reply",
         1},
        // The managed hosts have tessaro-cli's page, not the window's.
        {"permission denied",
         "device: KV-2\n        ssid: Garden",
         noChange,
         true,
         {"KV-2", "permission denied", "udev rule", "become: true", "tessaro-cli(1)"},
         "permission_denied",
         4},
        {"empty pass phrase",
         "device: all\n        password: \"\"",
         noChange,
         false,
         {"The password is empty", "no_password"},
         "invalid_value",
         kNotRun},
        // On standard input a last line break was dropped and another one
        // refused as a "file" with more than one line.
        {"line break at the end of the pass phrase",
         "device: KV-1\n        password: \"{{ pass_phrase }}\\n\"",
         noChange,
         false,
         {"The password contains a line break"},
         "invalid_value",
         kNotRun},
        {"line break inside the pass phrase",
         "device: KV-1\n        password: \"{{ pass_phrase }}\\nmore\"",
         noChange,
         false,
         {"The password contains a line break"},
         "invalid_value",
         kNotRun},
        {"no setting but no_password: false",
         "device: KV-1\n        no_password: false",
         noChange,
         false,
         {"Name at least one setting to change: ssid, password, no_password: true, security, dhcp, ip, mask or "
          "addresses."},
         "usage",
         kNotRun},
        {"security as a truth value",
         "device: KV-1\n        security: true",
         noChange,
         false,
         {"security must be a number from 0 to 7"},
         "invalid_value",
         kNotRun},
        // Ansible's own checks of the parameters.
        {"parameters that go against each other",
         "device: KV-1\n        password: \"{{ pass_phrase }}\"\n        no_password: true",
         noChange,
         false,
         {"mutually exclusive: password|no_password"},
         "usage",
         kNotRun},
        {"unknown parameter",
         "device: KV-1\n        ssid: Garden\n        colour: blue",
         noChange,
         false,
         {"Unsupported parameters", "colour"},
         "usage",
         kNotRun},
    };
    const TKorvanWifiConfiguration firstBefore = first.Configuration();
    const TKorvanWifiConfiguration secondBefore = second.Configuration();
    struct stat node {};
    ASSERT_EQ(::stat(lockedNode.c_str(), &node), 0) << std::strerror(errno);
    for (const auto& row : rows) {
        second.WithEmulator([&](TDeviceEmulator& emulator) {
            emulator.Faults() = {};
            row.OnSecond(emulator);
        });
        ASSERT_EQ(::chmod(lockedNode.c_str(), row.Locked ? 0 : node.st_mode & 07777), 0) << std::strerror(errno);
        TPlaybookOptions options;
        if (row.Locked) {
            options.InChild = WithoutFileAccessOverride;
        }
        const TPlaybookRun run =
            Station.Play("    - name: set\n      tessaro.wifi.config:\n        " + row.Task + "\n", options);
        const TTaskResult set = run.Task("set");
        EXPECT_EQ(run.Run.ExitCode, 2) << row.Name << "\n" << testing::PrintToString(run);
        EXPECT_EQ(set.Status, "failed") << row.Name;
        EXPECT_EQ(run.Recap("failed"), 1) << row.Name;
        for (const std::string& part : row.Message) {
            EXPECT_TRUE(Contains(set.Message(), part)) << row.Name << ": " << set.Message();
            // As the user sees it on the screen, inside the result's JSON.
            std::string shown = part;
            for (std::size_t quote = shown.find('"'); quote != std::string::npos; quote = shown.find('"', quote + 2)) {
                shown.insert(quote, 1, '\\');
            }
            EXPECT_TRUE(Contains(run.Run.Out, shown)) << row.Name << "\n" << run.Run.Out;
        }
        // In a playbook's words: no option of the tool, no page of the window's.
        EXPECT_FALSE(Contains(set.Message(), "--")) << row.Name << ": " << set.Message();
        EXPECT_FALSE(Contains(set.Message(), "man tessaro")) << row.Name << ": " << set.Message();
        EXPECT_EQ(set.Result.value("error_code").toString().toStdString(), row.ErrorCode) << row.Name;
        if (row.ExitCode == kNotRun) {
            EXPECT_FALSE(set.Result.contains("rc")) << row.Name;
            EXPECT_TRUE(run.ToolCalls.empty()) << row.Name << ": " << run.ToolCalls;
        } else {
            EXPECT_EQ(set.Result.value("rc").toInt(), row.ExitCode) << row.Name;
        }
        EXPECT_FALSE(set.Result.value("changed").toBool(true)) << row.Name;
        EXPECT_EQ(Writes(first) + Writes(second), 0U) << row.Name;
    }
    EXPECT_EQ(first.Configuration(), firstBefore);
    EXPECT_EQ(second.Configuration(), secondBefore);
}

TEST_F(AnsibleTestbed, WithoutTheToolTheTaskSaysToInstallIt)
{
    TEmulatedHidNode& node = AddModule("KV-1", Settings("Lab", 1));
    // Found, but it cannot be started (here: its interpreter is missing):
    // Ansible's own failure of run_command had no code.
    Write(Station.Path("bin/tessaro-cli"), "#!/nonexistent/interpreter\n");
    const TPlaybookRun broken = Station.Play("    - name: info\n      tessaro.wifi.info:\n");
    EXPECT_EQ(broken.Run.ExitCode, 2) << testing::PrintToString(broken);
    EXPECT_TRUE(Contains(broken.Task("info").Message(), "cannot be run")) << broken.Task("info").Message();
    EXPECT_EQ(broken.Task("info").Result.value("error_code").toString(), "not_installed");
    EXPECT_FALSE(broken.Task("info").Result.contains("rc"));

    const QStringList path = QProcessEnvironment::systemEnvironment().value("PATH").split(':');
    for (const QString& directory : path + QStringList{"/sbin", "/usr/sbin", "/usr/local/sbin"}) {
        if (QFileInfo(directory + "/tessaro-cli").isExecutable()) {
            GTEST_SKIP() << "tessaro-cli is installed in " << directory.toStdString() << ", so it cannot be hidden";
        }
    }
    TPlaybookOptions options;
    options.WithTool = false;
    const TPlaybookRun run =
        Station.Play("    - name: set\n      tessaro.wifi.config:\n        ssid: Garden\n", options);
    EXPECT_EQ(run.Run.ExitCode, 2) << testing::PrintToString(run);
    EXPECT_EQ(run.Task("set").Message(),
              "tessaro-cli was not found on the PATH of this host; install the tessaro-cli package (it is what "
              "these modules run).");
    EXPECT_EQ(run.Task("set").Result.value("error_code").toString(), "not_installed");
    EXPECT_FALSE(run.Task("set").Result.contains("rc"));
    EXPECT_EQ(Writes(node) + Reads(node), 0U);
}

// tessaro-cli ends with exit code 3 and an empty list, which carries no code.
TEST_F(AnsibleTestbed, AllOnAHostWithoutModulesFailsAsNoDevice)
{
    const TPlaybookRun run = Station.Play("    - name: set\n      tessaro.wifi.config:\n        device: all\n"
                                          "        ssid: Garden\n");
    EXPECT_EQ(run.Run.ExitCode, 2) << testing::PrintToString(run);
    const TTaskResult set = run.Task("set");
    EXPECT_EQ(set.Status, "failed");
    EXPECT_EQ(set.Result.value("error_code").toString(), "no_device") << testing::PrintToString(run);
    EXPECT_EQ(set.Result.value("rc").toInt(), 3);
    EXPECT_TRUE(Contains(set.Message(), "No device found")) << set.Message();
}

TEST_F(AnsibleTestbed, PerDeviceAddressesFromInventoryReachTheirOwnDevices)
{
    // Listed in the other order than the table, so that order cannot stand in for serial numbers.
    TEmulatedHidNode& second = AddModule("KV-2", Settings("Lab", 2));
    TEmulatedHidNode& first = AddModule("KV-1", Settings("Lab", 1));
    TPlaybookOptions options;
    // The two masks differ as well as the addresses, so a mix-up of either between the devices
    // would show.
    options.HostVariables = "      tessaro_addresses:\n"
                            "        KV-1: {ip: 10.1.0.11, mask: 255.255.0.0}\n"
                            "        KV-2: {ip: 10.1.0.12, mask: 255.255.255.0}\n";
    const std::string tasks = R"(    - name: addresses
      tessaro.wifi.config:
        device: all
        ssid: Workshop
        password: "{{ pass_phrase }}"
        dhcp: false
        addresses: "{{ tessaro_addresses }}"
)";
    const TPlaybookRun run = Station.Play(tasks, options);
    ASSERT_EQ(run.Run.ExitCode, 0) << testing::PrintToString(run);
    EXPECT_EQ(first.Configuration().IP, (TIPv4Bytes{10, 1, 0, 11}));
    EXPECT_EQ(first.Configuration().Mask, (TIPv4Bytes{255, 255, 0, 0}));
    EXPECT_EQ(second.Configuration().IP, (TIPv4Bytes{10, 1, 0, 12}));
    EXPECT_EQ(second.Configuration().Mask, (TIPv4Bytes{255, 255, 255, 0}));
    for (TEmulatedHidNode* node : {&first, &second}) {
        EXPECT_EQ(node->Configuration().SSID, "Workshop");
        EXPECT_EQ(node->Configuration().Password, kPassphrase);
        EXPECT_FALSE(node->Configuration().DHCP);
    }
    // The table went to the tool as one argument of a single call, not as one call for each
    // device.
    EXPECT_TRUE(Contains(run.ToolCalls, "--addresses=")) << run.ToolCalls;

    // A device the table does not name fails the task and keeps what it held;
    // the others already hold their values and are not written again.
    const TKorvanWifiConfiguration strangerBefore = Settings("Lab", 3);
    // Added after the first run, so KV-1 and KV-2 already hold their values when the task meets
    // the device that has no address.
    TEmulatedHidNode& stranger = AddModule("KV-3", strangerBefore);
    const TPlaybookRun more = Station.Play(tasks, options);
    EXPECT_EQ(more.Run.ExitCode, 2) << testing::PrintToString(more);
    const TTaskResult set = more.Task("addresses");
    EXPECT_EQ(set.Status, "failed");
    EXPECT_TRUE(Contains(set.Message(), "KV-3")) << set.Message();
    // The task as a whole fails, yet the result still lists each device with its own outcome, so a
    // user can tell which one needs an entry in the table.
    EXPECT_EQ(set.Device("KV-3").value("result").toString(), "failed");
    EXPECT_EQ(set.Device("KV-3").value("error_code").toString(), "no_address");
    EXPECT_EQ(set.Device("KV-1").value("result").toString(), "unchanged");
    EXPECT_EQ(stranger.Configuration(), strangerBefore);
    EXPECT_EQ(Writes(stranger), 0U);
    // The one write is from the first run.
    EXPECT_EQ(Writes(first), 1U);
    EXPECT_EQ(Writes(second), 1U);
}

// Forks or plays on one station take turns on a module: wait is how long
// each waits for another program's hold, past the tool's default 2 s.
TEST_F(AnsibleTestbed, WaitRidesOutAnotherProgramsHold)
{
    TEmulatedHidNode& node = AddModule("KV-1", Settings("Lab", 1));
    const int held = ::open(node.Devnode().c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY);
    ASSERT_GE(held, 0) << std::strerror(errno);
    ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0) << std::strerror(errno);
    const std::string tasks = R"(    - name: set
      tessaro.wifi.config:
        dhcp: false
        wait: WAIT
      ignore_errors: true
    - name: info
      tessaro.wifi.info:
        settings: true
        wait: WAIT
      ignore_errors: true
)";
    const auto withWait = [&](const char* seconds) {
        std::string text = tasks;
        for (std::size_t at = text.find("WAIT"); at != std::string::npos; at = text.find("WAIT")) {
            text.replace(at, 4, seconds);
        }
        return text;
    };

    const TPlaybookRun impatient = Station.Play(withWait("0"));
    for (const char* task : {"set", "info"}) {
        EXPECT_EQ(impatient.Task(task).Status, "failed") << task << testing::PrintToString(impatient);
        EXPECT_EQ(impatient.Task(task).Result.value("error_code").toString(), "in_use") << task;
    }
    EXPECT_EQ(Reads(node) + Writes(node), 0U);

    // Released once the first tessaro-cli has waited past the default.
    QFile::remove(Station.Path("tool-calls.log"));
    std::atomic<bool> done{false};
    std::thread holder([&] {
        std::optional<std::chrono::steady_clock::time_point> started;
        while (!done) {
            if (!started && !Read(Station.Path("tool-calls.log")).empty()) {
                started = std::chrono::steady_clock::now();
            }
            if (started && std::chrono::steady_clock::now() - *started > std::chrono::seconds(3)) {
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        ::flock(held, LOCK_UN);
    });
    const TPlaybookRun patient = Station.Play(withWait("60"));
    done = true;
    holder.join();
    ::close(held);
    for (const char* task : {"set", "info"}) {
        EXPECT_EQ(patient.Task(task).Status, "ok") << task << testing::PrintToString(patient);
    }
    EXPECT_FALSE(node.Configuration().DHCP);
    EXPECT_EQ(patient.Task("info").Device("KV-1").value("settings").toObject().value("dhcp"), false);
}

// Clearing the pass phrase is asked for by name, on either road to the tool
// (set, and import with an address table).
TEST_F(AnsibleTestbed, NoPasswordClearsThePassphrase)
{
    TEmulatedHidNode& first = AddModule("KV-1", Settings("Lab", 1));
    TEmulatedHidNode& second = AddModule("KV-2", Settings("Lab", 2));
    TPlaybookOptions options;
    options.HostVariables = "      tessaro_addresses:\n        KV-2: {ip: 10.1.0.12, mask: 255.255.255.0}\n";
    options.Arguments = {"--diff"};
    const TPlaybookRun run = Station.Play(R"(    - name: set
      tessaro.wifi.config:
        device: KV-1
        security: Open
        no_password: true
    - name: import
      tessaro.wifi.config:
        device: KV-2
        no_password: true
        addresses: "{{ tessaro_addresses }}"
)",
                                          options);
    ASSERT_EQ(run.Run.ExitCode, 0) << testing::PrintToString(run);
    EXPECT_EQ(first.Configuration().Password, "");
    EXPECT_EQ(first.Configuration().Security, 0);
    EXPECT_EQ(second.Configuration().Password, "");
    EXPECT_EQ(second.Configuration().IP, (TIPv4Bytes{10, 1, 0, 12}));
    EXPECT_TRUE(Contains(run.ToolCalls, "--no-password")) << run.ToolCalls;
    for (const char* task : {"set", "import"}) {
        EXPECT_TRUE(run.Task(task).Result.value("changed").toBool()) << task;
        // --diff says it is cleared, not that there is a new one.
        const QJsonObject diff = run.Task(task).Result.value("diff").toObject();
        ASSERT_EQ(diff.value("after").toObject().size(), 1) << task << testing::PrintToString(run);
        const QJsonObject after = diff.value("after").toObject().begin()->toObject();
        EXPECT_EQ(after.value("password"), "(no pass phrase)") << task;
        const QJsonObject before = diff.value("before").toObject().begin()->toObject();
        EXPECT_EQ(before.value("password"), "(the old pass phrase)") << task;
    }
}

TEST_F(AnsibleTestbed, InfoListsTheDevicesAndReadsTheirSettingsWithoutThePassphrase)
{
    const TPlaybookRun none = Station.Play("    - name: info\n      tessaro.wifi.info:\n");
    ASSERT_EQ(none.Run.ExitCode, 0) << testing::PrintToString(none);
    EXPECT_EQ(none.Task("info").Devices(), QJsonArray());

    TKorvanWifiConfiguration configuration = Settings("Workshop", 7);
    configuration.Security = 5;
    configuration.DHCP = false;
    TEmulatedHidNode& node = AddModule("KV-7", configuration);
    Testbed->AddDevice(OtherKindDescription(), false);

    const TPlaybookRun listed = Station.Play("    - name: info\n      tessaro.wifi.info:\n");
    ASSERT_EQ(listed.Run.ExitCode, 0) << testing::PrintToString(listed);
    ASSERT_EQ(listed.Task("info").Devices().size(), 1);
    const QJsonObject device = listed.Task("info").Device("KV-7");
    EXPECT_EQ(device.value("node").toString().toStdString(), node.Devnode());
    EXPECT_EQ(device.value("vid").toString(), "2047");
    EXPECT_FALSE(device.contains("settings"));
    // Listing opens no device.
    EXPECT_EQ(Reads(node), 0U);

    const TPlaybookRun read =
        Station.Play("    - name: info\n      tessaro.wifi.info:\n        settings: true\n", Arguments({"--check"}));
    ASSERT_EQ(read.Run.ExitCode, 0) << testing::PrintToString(read);
    const QJsonObject settings = read.Task("info").Device("KV-7").value("settings").toObject();
    EXPECT_EQ(settings, (QJsonObject{{"ssid", "Workshop"},
                                     {"security", 5},
                                     {"security_name", "WPA2 (AES)"},
                                     {"dhcp", false},
                                     {"ip", "192.168.1.7"},
                                     {"mask", "255.255.255.0"},
                                     {"mac", "00-1B-2C-3D-4E-07"}}));
    EXPECT_FALSE(read.Task("info").Result.value("changed").toBool(true));
    EXPECT_EQ(Writes(node), 0U);
}

// One module that cannot be read does not hide what the others hold; the
// task fails only when none can be read, and says which.
TEST_F(AnsibleTestbed, InfoReadsEveryModuleItCanAndFailsOnlyWhenNoneCanBeRead)
{
    // Not UTF-8, so it comes back as ssid_hex, which RETURN must document too.
    TEmulatedHidNode& first = AddModule("KV-1", Settings("Caf\xE9", 1));
    TEmulatedHidNode& second = AddModule("KV-2", Settings("Lab", 2));
    second.WithEmulator([](TDeviceEmulator& emulator) { emulator.Faults().NoReply = true; });
    const std::string task =
        "    - name: info\n      tessaro.wifi.info:\n        settings: true\n        timeout: 200\n";

    const TPlaybookRun some = Station.Play(task);
    ASSERT_EQ(some.Run.ExitCode, 0) << testing::PrintToString(some);
    const TTaskResult info = some.Task("info");
    EXPECT_EQ(info.Devices().size(), 2);
    const QJsonObject read = info.Device("KV-1");
    EXPECT_EQ(read.value("settings").toObject().value("ssid_hex").toString(), "436166e9");
    EXPECT_TRUE(read.value("error").isNull());
    EXPECT_TRUE(read.value("error_code").isNull());
    const QJsonObject unread = info.Device("KV-2");
    EXPECT_FALSE(unread.contains("settings"));
    EXPECT_EQ(unread.value("error_code").toString(), "no_reply");
    EXPECT_TRUE(Contains(unread.value("error").toString().toStdString(), "no reply"));
    EXPECT_TRUE(Contains(some.Run.All(), "[WARNING]: KV-2 (" + second.Devnode() + "): ")) << some.Run.All();

    const QJsonObject documented = Documentation(Station, "info").value("return").toObject();
    std::set<std::string> undocumented;
    CollectUndocumented(info.Result, documented, "", undocumented);
    // Ansible's own keys of every result.
    for (const char* own : {"changed", "invocation", "warnings", "deprecations"}) {
        undocumented.erase(own);
    }
    EXPECT_EQ(undocumented, std::set<std::string>{});

    first.WithEmulator([](TDeviceEmulator& emulator) { emulator.Faults().NoReply = true; });
    const TPlaybookRun none = Station.Play(task);
    EXPECT_EQ(none.Run.ExitCode, 2) << testing::PrintToString(none);
    const TTaskResult failed = none.Task("info");
    EXPECT_EQ(failed.Status, "failed");
    for (const char* serial : {"KV-1", "KV-2"}) {
        EXPECT_TRUE(Contains(failed.Message(), serial)) << failed.Message();
        EXPECT_EQ(failed.Device(serial).value("error_code").toString(), "no_reply") << serial;
    }
    EXPECT_EQ(failed.Result.value("error_code").toString(), "no_reply");
    EXPECT_EQ(failed.Result.value("rc").toInt(), 1);
    EXPECT_EQ(Writes(first) + Writes(second), 0U);
}

// The example of the collection as it ships, with its pass phrase in a vault
// made here: station-1's modules are the demo's serial numbers.
TEST_F(AnsibleTestbed, TheExamplePlaybookConfiguresStationOneFromItsVault)
{
    TEmulatedHidNode& workshop = AddModule("KV-20471", Settings("Old", 1));
    TEmulatedHidNode& lab = AddModule("KV-20472", Settings("Old", 2));
    const QString example = Station.Path("example");
    const TRun copied =
        RunProgram("cp", {"-R", TESSARO_ANSIBLE_COLLECTIONS "/ansible_collections/tessaro/wifi/examples", example},
                   QProcessEnvironment::systemEnvironment(), Station.Path("."));
    ASSERT_EQ(copied.ExitCode, 0) << testing::PrintToString(copied);
    Write(Station.Path("vault-password"), "a vault password of the test\n");
    Write(example + "/group_vars/stations/vault.yml", std::string("vault_wifi_password: ") + kPassphrase + "\n");
    const TRun encrypted = RunProgram(
        "ansible-vault",
        {"encrypt", "--vault-password-file", Station.Path("vault-password"), "group_vars/stations/vault.yml"},
        Station.Environment(true), example);
    ASSERT_EQ(encrypted.ExitCode, 0) << testing::PrintToString(encrypted);
    ASSERT_FALSE(Contains(Read(example + "/group_vars/stations/vault.yml"), kPassphrase));

    const QStringList arguments = {"-i",
                                   "inventory.yml",
                                   "playbook.yml",
                                   "--vault-password-file",
                                   Station.Path("vault-password"),
                                   "--limit",
                                   "station-1",
                                   "-e",
                                   "ansible_connection=local",
                                   "-e",
                                   "ansible_python_interpreter=/usr/bin/python3"};
    const TPlaybookRun checked = Station.RunPlaybook(arguments + QStringList{"--check", "--diff"}, {}, example);
    ASSERT_EQ(checked.Run.ExitCode, 0) << testing::PrintToString(checked);
    EXPECT_EQ(Writes(workshop) + Writes(lab), 0U);

    const TPlaybookRun run = Station.RunPlaybook(arguments, {}, example);
    ASSERT_EQ(run.Run.ExitCode, 0) << testing::PrintToString(run);
    EXPECT_EQ(workshop.Configuration().IP, (TIPv4Bytes{192, 168, 1, 51}));
    EXPECT_EQ(lab.Configuration().IP, (TIPv4Bytes{192, 168, 1, 52}));
    for (TEmulatedHidNode* node : {&workshop, &lab}) {
        EXPECT_EQ(node->Configuration().SSID, "Workshop");
        EXPECT_EQ(node->Configuration().Password, kPassphrase);
        EXPECT_EQ(node->Configuration().Security, 5);
        EXPECT_FALSE(node->Configuration().DHCP);
    }
    // The play read them back and checked them.
    EXPECT_EQ(run.Task("Every module holds the network and its own address").Status, "ok");
    EXPECT_TRUE(Contains(run.Run.Out, "KV-20472: Workshop, WPA2 (AES), 192.168.1.52/255.255.255.0")) << run.Run.Out;
}

// The EXAMPLES of ansible-doc, as a reader copies them, on a station with
// two modules (the serial numbers they name): config's in their order, then
// info's, which check what config's left.
TEST_F(AnsibleTestbed, TheModulesExamplesRunAsWritten)
{
    TEmulatedHidNode& workshop = AddModule("KV-20471", Settings("Old", 1));
    TEmulatedHidNode& lab = AddModule("KV-20472", Settings("Old", 2));
    std::string tasks;
    for (const char* module : {"config", "info"}) {
        std::istringstream lines(Documentation(Station, module).value("examples").toString().toStdString());
        for (std::string line; std::getline(lines, line);) {
            tasks += line.empty() ? "\n" : "    " + line + "\n";
        }
    }
    ASSERT_TRUE(Contains(tasks, "tessaro.wifi.config:") && Contains(tasks, "tessaro.wifi.info:")) << tasks;
    TPlaybookOptions options;
    options.HostVariables = "      vault_workshop_pass_phrase: \"{{ pass_phrase }}\"\n"
                            "      tessaro_addresses:\n"
                            "        KV-20471: {ip: 192.168.1.51, mask: 255.255.255.0}\n"
                            "        KV-20472: {ip: 192.168.1.52, mask: 255.255.255.0}\n";
    const TPlaybookRun run = Station.Play(tasks, options);
    ASSERT_EQ(run.Run.ExitCode, 0) << testing::PrintToString(run);
    EXPECT_EQ(run.Recap("failed"), 0);
    for (const auto& [name, result] : run.Tasks) {
        EXPECT_EQ(result.Status, "ok") << name.toStdString();
    }
    // What the last of config's examples left: one module open, the other as the first ones set it.
    EXPECT_EQ(workshop.Configuration().Security, 0);
    EXPECT_EQ(workshop.Configuration().Password, "");
    EXPECT_EQ(lab.Configuration().Password, kPassphrase);
    EXPECT_EQ(lab.Configuration().IP, (TIPv4Bytes{192, 168, 1, 52}));
}

// Rounds of a test of several programs on one device: a few in the suite,
// TESSARO_STRESS_ROUNDS in a stress run (tests/cli/CliTestbedStress.sh).
int StressRounds(int usual)
{
    const char* rounds = std::getenv("TESSARO_STRESS_ROUNDS");
    return rounds != nullptr && std::atoi(rounds) > 0 ? std::atoi(rounds) : usual;
}

// Five inventory hosts that are one station (this machine), run in five
// forks at once, each setting its own field of the station's one module:
// five tessaro-cli on one device, which must take turns (longer than the
// tool's default wait, hence wait) and keep every change. (The old
// single-reader node failed forks "no reply".)
TEST_F(AnsibleTestbed, FiveForksConfiguringOneStationAllSucceed)
{
    TEmulatedHidNode& node = AddModule("KV-FORKS", Settings("Lab", 1));
    const std::string tasks = R"(- hosts: forks
  gather_facts: false
  tasks:
    - name: set
      tessaro.wifi.config:
        ssid: "{{ wifi_ssid | default(omit) }}"
        security: "{{ wifi_security | default(omit) }}"
        dhcp: "{{ wifi_dhcp | default(omit) }}"
        ip: "{{ wifi_ip | default(omit) }}"
        mask: "{{ wifi_mask | default(omit) }}"
        wait: 60
)";
    Write(Station.Path("forks.yml"), tasks);
    const int rounds = StressRounds(2);
    int failedRounds = 0;
    for (int round = 0; round < rounds; ++round) {
        const bool even = round % 2 == 0;
        const std::string ssid = "Fork-" + std::to_string(round);
        const std::string ip = "10.0." + std::to_string(round) + ".4";
        // Each host its own field, as host variables of the inventory.
        std::string inventory = "all:\n  vars:\n    ansible_connection: local\n"
                                "    ansible_python_interpreter: /usr/bin/python3\n"
                                "  children:\n    forks:\n      hosts:\n";
        inventory += "        fork-1: {wifi_ssid: " + ssid + "}\n";
        inventory += std::string("        fork-2: {wifi_security: \"") + (even ? "WPA2 (AES)" : "WPA (AES)") + "\"}\n";
        inventory += std::string("        fork-3: {wifi_dhcp: ") + (even ? "false" : "true") + "}\n";
        inventory += "        fork-4: {wifi_ip: " + ip + "}\n";
        inventory += std::string("        fork-5: {wifi_mask: ") + (even ? "255.255.0.0" : "255.255.255.0") + "}\n";
        Write(Station.Path("forks-inventory.yml"), inventory);
        const TPlaybookRun run = Station.RunPlaybook({"-i", "forks-inventory.yml", "--forks", "5", "forks.yml"});
        int changed = 0;
        for (const auto& [name, result] : run.Tasks) {
            changed += name == "set" && result.Status == "ok" && result.Result.value("changed").toBool() ? 1 : 0;
        }
        const TKorvanWifiConfiguration held = node.Configuration();
        const bool good = run.Run.ExitCode == 0 && changed == 5 && held.SSID == ssid && held.Security == (even ? 5 : 4)
                          && held.DHCP == !even && held.IP == (TIPv4Bytes{10, 0, static_cast<std::uint8_t>(round), 4})
                          && held.Mask == (even ? TIPv4Bytes{255, 255, 0, 0} : TIPv4Bytes{255, 255, 255, 0});
        if (!good) {
            ++failedRounds;
            ADD_FAILURE() << "round " << round << ": " << changed << " of 5 forks changed the module\n"
                          << testing::PrintToString(run);
        }
    }
    EXPECT_EQ(failedRounds, 0) << "of " << rounds << " rounds";
    std::printf("five forks on one station: %d of %d rounds without a failure\n", rounds - failedRounds, rounds);
}

// ansible-doc renders both modules' documentation; the same check on a copy
// whose DOCUMENTATION block is broken fails, so a broken block cannot pass.
class AnsibleDoc : public testing::Test {
protected:
    // What is wrong with the rendered documentation of module; empty when nothing.
    std::vector<std::string> Problems(const QString& collections, const char* module,
                                      const std::vector<std::string>& options)
    {
        // The same environment as for a playbook run except for the collections path, so the
        // installed collection and a damaged copy are judged alike.
        QProcessEnvironment environment = Station.Environment(true);
        environment.insert("ANSIBLE_COLLECTIONS_PATH", collections);
        const QString name = QStringLiteral("tessaro.wifi.%1").arg(QLatin1String(module));
        const TRun run = RunProgram("ansible-doc", {name}, environment, Station.Path("."));
        std::vector<std::string> problems;
        // ansible-doc exits 0 even when it cannot read the block; its error is on standard error.
        if (run.ExitCode != 0 || !run.Err.empty()) {
            problems.push_back("ansible-doc failed: " + testing::PrintToString(run));
        }
        // For config this is "> TESSARO.WIFI.CONFIG ", the heading as ansible-doc prints it, in
        // capitals.
        const std::string title = "> " + name.toUpper().toStdString() + " ";
        for (const std::string& part : {title, std::string("OPTIONS"), std::string("EXAMPLES:"),
                                        std::string("RETURN VALUES:"), std::string("AUTHOR:")}) {
            if (!Contains(run.Out, part)) {
                problems.push_back("no " + part);
            }
        }
        for (const std::string& option : options) {
            // The line breaks make it match a whole line, so "no_password" cannot pass for a
            // documented "password".
            if (!Contains(run.Out, "\n- " + option + "\n")) {
                problems.push_back("option " + option + " undocumented");
            }
        }
        // Collects what is wrong instead of stopping at the first problem, so a failed comparison
        // with the empty list prints all of it.
        return problems;
    }

    TAnsibleStation Station;
};

const std::vector<std::string> kConfigOptions = {"device", "ssid", "password",  "no_password", "security", "dhcp",
                                                 "ip",     "mask", "addresses", "timeout",     "wait"};

TEST_F(AnsibleDoc, RendersBothModulesAndABrokenBlockFailsTheCheck)
{
    const QString installed = QStringLiteral(TESSARO_ANSIBLE_COLLECTIONS);
    EXPECT_EQ(Problems(installed, "config", kConfigOptions), std::vector<std::string>{});
    EXPECT_EQ(Problems(installed, "info", {"settings", "timeout", "wait"}), std::vector<std::string>{});

    const QString broken = Station.Path("broken");
    const TRun copied =
        RunProgram("cp", {"-R", installed, broken}, QProcessEnvironment::systemEnvironment(), Station.Path("."));
    ASSERT_EQ(copied.ExitCode, 0) << testing::PrintToString(copied);
    const QString module = broken + "/ansible_collections/tessaro/wifi/plugins/modules/config.py";
    std::string source = Read(module);
    const std::string options = "\noptions:\n";
    ASSERT_TRUE(Contains(source, options));
    // An option list indented as YAML will not have it.
    source.replace(source.find(options), options.size(), "\noptions:\n device: [\n");
    Write(module, source);
    EXPECT_NE(Problems(broken, "config", kConfigOptions), std::vector<std::string>{});
}

} // namespace
} // namespace tessaro::test
