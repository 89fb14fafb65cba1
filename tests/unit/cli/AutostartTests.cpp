/*
 * Checks Program::Autostart against a fake Run registry. Wrong argument lists exit 2, print the
 * usage line and leave the registry alone. on/enable store the quoted client path plus "start" and
 * an optional hotkey option under the value "Sorvan". off/disable delete that value, status or no
 * argument only reads it, and a refusing registry exits 1 with a "sorvan: " line. Each case builds
 * a fresh ClientRig, so no registry or console state carries over between cases.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ClientRig.h"
#include "Sorvan.Cli/Program.h"

namespace Sorvan::Cli {
namespace {

using Testing::ClientRig;
using Testing::FakeRunRegistry;

using Args = std::vector<std::string>;

// The single line written to standard error for every rejected argument list, CRLF included.
const std::string Usage = "usage: sorvan autostart <on [--whkd|--no-hotkeys]|off|status>\r\n";
// The text a default ClientRig makes the client store: its own path in quotes, then "start".
const std::string Client = "\"C:\\Program Files\\Sorvan\\sorvan.exe\" start";

TEST(Autostart, WrongArgumentListsAreExitTwoAndLeaveTheRegistryAlone) {
    // Matching is exact and case-sensitive ("On", "STATUS", "--WHKD" fail), status and off take no
    // further word, the two hotkey options exclude each other, and empty words are not skipped.
    const std::vector<Args> cases = {
        {"status", "now"}, {"off", "--whkd"}, {"disable", "x"},  {"on", "--force"},
        {"on", "--dry-run"}, {"enable", "--whkd", "--no-hotkeys"}, {"on", "--whkd", "x"},
        {"On"},            {"STATUS"},        {"--whkd"},        {"on", ""},
        {""},              {"start"},         {"on", "--WHKD"},  {"a", "b", "c"},
    };
    for (const Args& args : cases) {
        SCOPED_TRACE(testing::PrintToString(args));
        ClientRig rig;
        // A value is already there, so the last check proves a bad argument list neither overwrote
        // nor deleted it.
        rig.registry.values["Sorvan"] = std::string("kept");
        EXPECT_EQ(Program::Autostart(args, rig.context), 2);
        EXPECT_EQ(rig.console.err, Usage);
        EXPECT_EQ(rig.console.out, "");
        EXPECT_EQ(rig.registry.writes, 0);
        EXPECT_EQ(std::get<std::string>(rig.registry.values["Sorvan"]), "kept");
    }
}

TEST(Autostart, SwitchOnStoresTheQuotedClientAndTheOption) {
    struct Case {
        Args args;
        std::string text;
    };
    const std::vector<Case> cases = {
        {{"on"}, Client},
        {{"enable"}, Client},
        {{"on", "--whkd"}, Client + " --whkd"},
        {{"enable", "--no-hotkeys"}, Client + " --no-hotkeys"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        ClientRig rig;
        // With the Run key absent, on still succeeds and the value appears, so switching on must
        // create the key.
        rig.registry.keyExists = false;  // created on the way
        EXPECT_EQ(Program::Autostart(c.args, rig.context), 0);
        EXPECT_EQ(rig.console.out, "autostart on: " + c.text + "\r\n");
        EXPECT_EQ(rig.console.err, "");
        // Exactly one value: switching on writes nothing besides "Sorvan".
        ASSERT_EQ(rig.registry.values.size(), 1u);
        EXPECT_EQ(std::get<std::string>(rig.registry.values["Sorvan"]), c.text);
    }
}

// Without an exe path the client joins its own folder and "sorvan.exe". A trailing backslash is
// not doubled ("D:\Apps\" and "D:\Apps" give the same path), and an empty folder leaves the bare
// file name, still quoted.
TEST(Autostart, WithoutItsOwnPathTheClientNamesItsFolder) {
    struct Case {
        std::string folder, text;
    };
    const std::vector<Case> cases = {
        {"D:\\Apps\\", "\"D:\\Apps\\sorvan.exe\" start"},
        {"D:\\Apps", "\"D:\\Apps\\sorvan.exe\" start"},
        {"", "\"sorvan.exe\" start"},
    };
    for (const Case& c : cases) {
        ClientRig rig;
        rig.system.exePath = std::nullopt;
        rig.system.ownFolder = c.folder;  // joined without looking for the file
        EXPECT_EQ(Program::Autostart({"on"}, rig.context), 0);
        EXPECT_EQ(std::get<std::string>(rig.registry.values["Sorvan"]), c.text);
    }
}

// The console collects all three calls. Each on overwrites the same value, so after "--whkd" then
// plain "enable" the stored text, and what status reports, has no option.
TEST(Autostart, OnTwiceKeepsOneValueWithTheSecondText) {
    ClientRig rig;
    EXPECT_EQ(Program::Autostart({"on", "--whkd"}, rig.context), 0);
    EXPECT_EQ(Program::Autostart({"enable"}, rig.context), 0);
    ASSERT_EQ(rig.registry.values.size(), 1u);
    EXPECT_EQ(std::get<std::string>(rig.registry.values["Sorvan"]), Client);
    EXPECT_EQ(Program::Autostart({"status"}, rig.context), 0);
    EXPECT_EQ(rig.console.out, "autostart on: " + Client + " --whkd\r\nautostart on: " + Client +
                                   "\r\nautostart: on — " + Client + "\r\n");
}

// off/disable delete the value even when it is not text, and say "already off" when the value or
// the whole key is missing. status and an empty argument list only read: an empty string still
// counts as on, while a non-text value reports off yet stays in place. "Other" shows only "Sorvan"
// is touched.
TEST(Autostart, OffAndStatus) {
    struct Case {
        const char* name;
        Args args;
        bool keyExists;
        std::optional<FakeRunRegistry::Data> value;
        std::string out;
        bool valueLeft;
    };
    const std::string text = Client + " --no-hotkeys";
    const std::vector<Case> cases = {
        {"off deletes", {"off"}, true, text, "autostart off.\r\n", false},
        {"disable deletes", {"disable"}, true, text, "autostart off.\r\n", false},
        {"off deletes a value that is not text", {"off"}, true, FakeRunRegistry::NotText{}, "autostart off.\r\n",
         false},
        {"off without value", {"off"}, true, std::nullopt, "autostart was already off.\r\n", false},
        {"off without key", {"disable"}, false, std::nullopt, "autostart was already off.\r\n", false},
        {"status on", {"status"}, true, text, "autostart: on — " + text + "\r\n", true},
        {"no argument reports", {}, true, text, "autostart: on — " + text + "\r\n", true},
        {"empty text is still on", {}, true, std::string(), "autostart: on — \r\n", true},
        {"status without value", {"status"}, true, std::nullopt, "autostart: off\r\n", false},
        {"status without key", {}, false, std::nullopt, "autostart: off\r\n", false},
        {"a value that is not text reports off", {"status"}, true, FakeRunRegistry::NotText{}, "autostart: off\r\n",
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClientRig rig;
        rig.registry.keyExists = c.keyExists;
        // A case without a value leaves "Sorvan" absent rather than empty.
        if (c.value) rig.registry.values["Sorvan"] = *c.value;
        rig.registry.values["Other"] = std::string("untouched");
        EXPECT_EQ(Program::Autostart(c.args, rig.context), 0);
        EXPECT_EQ(rig.console.out, c.out);
        EXPECT_EQ(rig.console.err, "");
        EXPECT_EQ(rig.registry.values.count("Sorvan"), c.valueLeft ? 1u : 0u);
        EXPECT_EQ(rig.registry.values.count("Other"), 1u);
    }
}

// The registry's failure text is passed through after an em dash, with exit 1 and nothing on
// standard output; the leading words name the action that failed.
TEST(Autostart, ARegistryThatRefusesIsReportedNotShownAsDone) {
    struct Case {
        Args args;
        std::string err;
    };
    const std::vector<Case> cases = {
        {{"on"}, "sorvan: cannot switch autostart on — Access is denied (5)\r\n"},
        {{"off"}, "sorvan: cannot switch autostart off — Access is denied (5)\r\n"},
        {{"status"}, "sorvan: cannot read autostart — Access is denied (5)\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0]);
        ClientRig rig;
        rig.registry.failure = "Access is denied (5)";
        EXPECT_EQ(Program::Autostart(c.args, rig.context), 1);
        EXPECT_EQ(rig.console.err, c.err);
        EXPECT_EQ(rig.console.out, "");
    }
}

}  // namespace
}  // namespace Sorvan::Cli
