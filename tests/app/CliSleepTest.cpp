// The machine stays awake while vidmarn-cli converts: a logind inhibitor lock, taken on a
// private system bus from a stand-in for logind, held while the files convert and given back
// at the end; without logind the files convert all the same and one line says so.
#include "CliRun.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace vm::test {
namespace {

// A system bus of the test's own, and logind's stand-in on it; both end with the object.
class TPrivateSystemBus
{
public:
    explicit TPrivateSystemBus(const std::string &dir) : dir_(dir)
    {
        std::ofstream(dir + "/bus.conf")
            << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
               "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
               "<busconfig><type>system</type><listen>unix:path="
            << dir
            << "/system_bus</listen><auth>EXTERNAL</auth><policy context=\"default\">"
               "<allow user=\"*\"/><allow own=\"*\"/><allow send_destination=\"*\"/>"
               "<allow receive_sender=\"*\"/></policy></busconfig>\n";
        busPid_ = RunCommand(
            "dbus-daemon --config-file='" + dir + "/bus.conf' --fork --print-pid --nopidfile");
        Address = "unix:path=" + dir + "/system_bus";
        // The stand-in prints "ready" once it owns its name.
        RunCommand("DBUS_SYSTEM_BUS_ADDRESS='" + Address + "' " + LOGIND_STAND_IN + " > '" + dir
            + "/logind.log' 2>&1 & echo $! > '" + dir + "/logind.pid'; for i in $(seq 100); do "
            + "grep -q ready '" + dir + "/logind.log' && break; sleep 0.1; done");
    }
    ~TPrivateSystemBus()
    {
        RunCommand("kill $(cat '" + dir_ + "/logind.pid') " + busPid_ + " 2>/dev/null");
    }
    // What the stand-in said.
    std::string Log() const { return RunCommand("cat '" + dir_ + "/logind.log'"); }

    std::string Address;

private:
    std::string dir_;
    std::string busPid_;
};

TEST(CliSleep, TheLockIsHeldWhileFilesConvert)
{
    const std::string dir = ScratchDir();
    TPrivateSystemBus bus(dir);
    ASSERT_NE(bus.Log().find("ready"), std::string::npos) << bus.Log();
    int code = -1;
    // While the first file converts the lock is held; after the program ends it is given back.
    const std::string output = RunCommand("DBUS_SYSTEM_BUS_ADDRESS='" + bus.Address + "' "
            + VIDMARN_CLI + " -f 300 --json -o '" + dir + "/out' '" + MediaPath("slow.avi") + "' '"
            + MediaPath("clip.avi") + "' 2>&1 | while read -r line; do "
            + "case $line in *progress*) cp '" + dir + "/logind.log' '" + dir
            + "/during.log';; esac; echo \"$line\"; done",
        &code);
    EXPECT_NE(output.find("{\"converted\":2,\"failed\":0"), std::string::npos) << output;
    const std::string during = RunCommand("cat '" + dir + "/during.log'");
    EXPECT_NE(during.find("inhibit sleep:idle Vidmarn 正在转换视频 block"), std::string::npos)
        << during;
    EXPECT_EQ(during.find("released"), std::string::npos) << during;
    const std::string after = bus.Log();
    EXPECT_EQ(after, "ready\ninhibit sleep:idle Vidmarn 正在转换视频 block\nreleased\n");
}

TEST(CliSleep, WithoutLogindFilesConvertAllTheSame)
{
    const std::string dir = ScratchDir();
    int code = -1;
    const std::string output = RunCommand("DBUS_SYSTEM_BUS_ADDRESS=unix:path=" + dir + "/no_bus "
            + VIDMARN_CLI + " -f 200 -o '" + dir + "' '" + MediaPath("tone.wav") + "' '"
            + MediaPath("clip.avi") + "' 2>&1",
        &code);
    EXPECT_EQ(code, 0) << output;
    std::size_t said = 0;
    for (std::size_t at = 0; (at = output.find("The computer may sleep during the conversion", at))
         != std::string::npos;
         ++at) {
        ++said;
    }
    EXPECT_EQ(said, 1u) << output;
}

} // namespace
} // namespace vm::test
