// The k7host binary as a script uses it: the JSON summary of a simulated run, and the exit
// codes and messages of bad input.
#include <QtCore/QByteArray>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QString>

#include <gtest/gtest.h>

#include <ostream>

#include <cstdio>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace k7test {
namespace {

struct HostRun {
    // Stays -1 when the command could not be started or did not exit normally, a value that no
    // expected exit code equals.
    int exitCode = -1;
    std::string out;
    std::string err;
};

// Runs k7host with `args` (shell words), bounded by `timeout`, capturing both streams.
HostRun runK7host(const std::string& args) {
    // mkstemp replaces the X characters in place, so this must be a writable array and not a
    // pointer to a literal.
    char errPath[] = "/tmp/k7host-err-XXXXXX";
    const int errFd = mkstemp(errPath);
    // Only the name is needed: the shell opens the file again through the redirection below.
    if (errFd >= 0) close(errFd);
    // popen delivers a single stream, so stderr goes to a file while stdout comes through the
    // pipe. A hung run gets a termination signal after 60 seconds and is killed 5 seconds later.
    // Input from /dev/null keeps the program from waiting on the terminal.
    const std::string command = std::string("timeout -k 5 60 ") + K7_TEST_K7HOST + " " + args +
                                " 2>" + errPath + " </dev/null";
    HostRun run;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return run;
    char buffer[4096];
    size_t n = 0;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) run.out.append(buffer, n);
    // The pipe has been read to its end by now, so the child was never blocked on a full pipe.
    // pclose waits for the command to finish, which means the stderr file is complete before it is
    // read below.
    const int status = pclose(pipe);
    // pclose returns a wait status, not an exit code; the macros take the code out of it.
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::ifstream err(errPath);
    run.err.assign(std::istreambuf_iterator<char>(err), std::istreambuf_iterator<char>());
    unlink(errPath);
    return run;
}

// Returns the path so that a case can paste it into its argument string. The calls in
// kBadInputCases run during static initialization, before main.
std::string writeTemp(const std::string& text) {
    char path[] = "/tmp/k7host-config-XXXXXX";
    const int fd = mkstemp(path);
    if (fd >= 0) {
        const ssize_t w = write(fd, text.data(), text.size());
        (void)w;
        close(fd);
    }
    return path;
}

// An unknown name yields an empty object. Its "values" then read as an empty array, so the
// callers' size assertions fail before any element is indexed.
QJsonObject variableNamed(const QJsonObject& summary, const QString& name) {
    for (const QJsonValue& v : summary.value("variables").toArray())
        if (v.toObject().value("name").toString() == name) return v.toObject();
    return {};
}

TEST(K7hostCli, SimulatedDemoRunReportsValuesAndStatisticsAsJson) {
    const HostRun run = runK7host(std::string("--simulate -c ") + K7_TEST_EXAMPLES +
                              "/demo.json --cycles 40 --duration 20 --json --read holding:2:200:2");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    QJsonParseError error{};
    const QJsonObject s = QJsonDocument::fromJson(QByteArray::fromStdString(run.out), &error).object();
    ASSERT_EQ(error.error, QJsonParseError::NoError) << run.out;
    EXPECT_GT(s.value("exchanges").toDouble(), 0);
    // No faults are requested, so every exchange must be good; a single retry would make the two
    // numbers differ.
    EXPECT_EQ(s.value("good").toDouble(), s.value("exchanges").toDouble());
    EXPECT_EQ(s.value("failed").toDouble(), 0);
    EXPECT_GE(s.value("cycles").toDouble(), 40);
    EXPECT_GT(s.value("exchanges_per_second").toDouble(), 0);
    EXPECT_GT(s.value("rtt_max_us").toDouble(), 0);
    // Station 1 holding register 10 onward: the seed pattern puts the station in the high byte.
    const QJsonArray setpoints = variableNamed(s, "setpoints").value("values").toArray();
    ASSERT_EQ(setpoints.size(), 4);
    // Element 2 is register 10 + 2 = 12, which is 0x0C, with station 1 in the high byte: 0x010C.
    EXPECT_EQ(setpoints[2].toInt(), 0x010C);
    EXPECT_EQ(setpoints[3].toInt(), 0x010D);
    const QJsonArray shots = s.value("one_shot_reads").toArray();
    ASSERT_EQ(shots.size(), 1);
    EXPECT_EQ(shots[0].toObject().value("state").toInt(), 1);
    // The one-shot read asks for station 2 at address 200. Two address units make one register, so
    // this is register 100 = 0x64, giving 0x0264.
    EXPECT_EQ(shots[0].toObject().value("values").toArray()[0].toInt(), 0x0264);
    // Host and device count independently; equal totals mean that no request was lost or counted
    // twice.
    EXPECT_EQ(s.value("simulator").toObject().value("requests").toDouble(), s.value("exchanges").toDouble());
}

TEST(K7hostCli, WriteFromTheCommandLineLandsAndIsReported) {
    const HostRun run = runK7host(std::string("--simulate -c ") + K7_TEST_EXAMPLES +
                              "/demo.json --cycles 60 --duration 20 --json --write counters=7,8,9");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const QJsonObject s = QJsonDocument::fromJson(QByteArray::fromStdString(run.out)).object();
    const QJsonArray counters = variableNamed(s, "counters").value("values").toArray();
    ASSERT_EQ(counters.size(), 6);
    EXPECT_EQ(counters[0].toInt(), 7);
    EXPECT_EQ(counters[1].toInt(), 8);
    EXPECT_EQ(counters[2].toInt(), 9);
    // Element 3 is the first one after the three written values. 0x67 is register 103 of station
    // 2, so the list starts at register 100.
    EXPECT_EQ(counters[3].toInt(), 0x0267) << "registers past the write keep the device's pattern";
    EXPECT_GE(s.value("writes_queued").toInt(), 1);
}

TEST(K7hostCli, SilentStationShowsInTheFailureCodes) {
    const HostRun run = runK7host(std::string("--simulate -c ") + K7_TEST_EXAMPLES +
                              "/demo.json --sim-silent 2 -o 0.02 --cycles 5 --duration 20 --json");
    // Failed exchanges change the exit code but do not suppress the summary, which is still parsed
    // below.
    EXPECT_EQ(run.exitCode, 1) << "some exchanges failed for good: " << run.err;
    const QJsonObject s = QJsonDocument::fromJson(QByteArray::fromStdString(run.out)).object();
    // 41 is the no-reply code of a cyclic read, to which no requester number is added.
    EXPECT_GT(s.value("failed_by_code").toObject().value("41").toDouble(), 0);
    EXPECT_GT(s.value("retried").toDouble(), 0);
    EXPECT_GT(s.value("simulator").toObject().value("silent").toDouble(), 0);
}

struct BadInputCase {
    std::string args;
    int exitCode;
    // Needed beside the exit code because many cases share code 2 or 3: without the text, a case
    // could pass by failing for another reason.
    std::string message;  // part of what stderr must say
    const char* why;
};

void PrintTo(const BadInputCase& c, std::ostream* os) { *os << c.why; }

class K7hostBadInput : public ::testing::TestWithParam<BadInputCase> {};

TEST_P(K7hostBadInput, FailsWithItsExitCodeAndSaysWhy) {
    const BadInputCase& c = GetParam();
    const HostRun run = runK7host(c.args);
    EXPECT_EQ(run.exitCode, c.exitCode) << c.why << "\n" << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << c.why << "\nstderr: " << run.err;
}

// Must stay above kBadInputCases: objects in one source file are initialized in order of
// definition, and the table builds its strings from this one.
const std::string kDemo = std::string(K7_TEST_EXAMPLES) + "/demo.json";

// The codes group by cause: 2 for the command line, 3 for the configuration file, 4 for loading
// the driver and 5 for opening the device.
const BadInputCase kBadInputCases[] = {
    {"--no-such-option", 2, "no-such-option", "unknown option"},
    {"-b fast --simulate -c " + kDemo, 2, "-b", "baud rate not a number"},
    {"-P mark --simulate -c " + kDemo, 2, "parity", "parity word not known"},
    {"--sim-drop 1.5 --simulate -c " + kDemo, 2, "--sim-drop", "rate above 1"},
    {"--sim-drop 0.1 /dev/null -c " + kDemo, 2, "--simulate", "faults need the simulated device"},
    {"--simulate", 2, "nothing to do", "no variables and no requests"},
    {"-c /nonexistent/k7.json --simulate", 3, "/nonexistent/k7.json", "missing configuration file"},
    {"-c " + writeTemp("{\"variables\": [") + " --simulate", 3, "offset", "broken JSON"},
    {"-c " + writeTemp("{\"variables\": [{\"area\": \"flags\", \"address\": \"0\"}]}") + " --simulate", 3,
     "\"area\"", "unknown area word"},
    {"-c " + writeTemp("{\"comInfo\": {\"retryLimit\": -1}}") + " --simulate", 3, "retryLimit",
     "negative retry limit"},
    {"-c " + writeTemp("{\"speed\": 5}") + " --simulate", 3, "unknown key", "misspelt key"},
    {"--write nosuch=1 --simulate -c " + kDemo, 2, "nosuch", "write to an unknown variable"},
    {"--write holding:1:20=70000 --simulate", 2, "70000", "value beyond 16 bits"},
    {"--read holding:1:20 --simulate", 2, "LENGTH", "read without a length"},
    {"-c " + kDemo + " /dev/k7-no-such-tty", 5, "/dev/k7-no-such-tty", "device missing"},
    {"-c " + kDemo + " /dev/null", 5, "not a serial device", "a file that is no tty"},
    {"-c " + kDemo + " --simulate --driver /nonexistent/libK7.so", 4, "cannot load the driver",
     "driver missing"},
};

INSTANTIATE_TEST_SUITE_P(ExitCodes, K7hostBadInput, ::testing::ValuesIn(kBadInputCases));

}  // namespace
}  // namespace k7test
