// The real kovo given a compiled script or an export far larger than any script can be:
// it names the file, refuses it and serves on with an empty script.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>

#include "compiled_file.h"
#include "enciphered_export.h"
#include "kovo_process.h"
#include "kovp/kovp_test_support.h"
#include "script_tree.h"
#include "temp_folder.h"

namespace kovo {
namespace {

using test::KovoProcess;

const auto* const kQtApp = ::testing::AddGlobalTestEnvironment(new test::QtApp);

TEST(KovoScriptSize, AFourGigabyteScriptIsRefusedAndTheServerRunsOn) {
  ScriptTree tree;
  c_var first;
  first.activo = true;
  first.nvar = 1;
  first.nombre = "FIRST";
  tree.append_variable(first);
  const struct {
    const char* name;
    std::vector<uint8_t> head;  // a valid first record, then a hole up to 4 GiB
  } cases[] = {{"big.vxs", compiled_script_bytes(tree)},
               {"big.vxc", encoded_export_bytes(tree, export_key_base())}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempFolder dir;
    const std::string path =
        dir.write(c.name, std::string(c.head.begin(), c.head.end()));
    std::filesystem::resize_file(path, uint64_t(4) << 30);  // sparse: costs no disk
    const uint16_t kovp_port = test::free_port(true);
    dir.write("kovo.ini", "KOVP_PORT=" + std::to_string(kovp_port) +
                              "\nLOCAL_IP=NO\nKOVP_IP=127.0.0.1\nKOVPCLIENT0_DISABLE=YES\n"
                              "KOVPCLIENT1_DISABLE=YES\nCANBUS_DISABLE=YES\nMONITOR_DISABLE=YES\n"
                              "FSUIPCDISABLE=YES\nCONFIG_FILE=" + std::string(c.name) + "\n");
    KovoProcess kovo({dir.file("kovo.ini")}, {}, test::own_program_folder(dir) + "/kovo");
    ASSERT_TRUE(kovo.started());
    const std::string refusal = "Script load stopped: Cannot read " + path +
                                ": 4294967296 bytes, larger than a script can be";
    ASSERT_TRUE(kovo.wait_for_prefix(refusal)) << ::testing::PrintToString(kovo.lines());
    // Still serving: a client is answered, a reload refuses the file again, and the
    // server ends in order.
    EXPECT_TRUE(test::PumpUntil([&] { return test::AnswersFreshClient(kovp_port); }, 10000));
    const size_t mark = kovo.lines().size();
    kovo.signal(SIGHUP);
    ASSERT_TRUE(kovo.wait_for_line("*RELOADING KOVO*", mark));
    ASSERT_TRUE(kovo.wait_for_prefix(refusal, mark));
    kovo.signal(SIGTERM);
    EXPECT_TRUE(kovo.wait_for_clean_exit()) << kovo.stderr_text();
    EXPECT_THAT(kovo.stderr_text(), ::testing::Not(::testing::HasSubstr("bad_alloc")));
  }
}

}  // namespace
}  // namespace kovo
