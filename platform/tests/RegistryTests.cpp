/*
 * Checks TRegistry against the text file that stores its keys, both through its own calls and by
 * reading or replacing that file directly. The fixture points XDG_CONFIG_HOME at a temporary
 * folder, so a test begins with an empty store and stays away from the user's settings. A key has
 * to be opened before values are written, and later paths are taken relative to it unless they
 * begin with a backslash. Tests often read through a second object, which shows that a value
 * reached the shared store.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/AtomicFile.h"
#include "platform/Registry.h"
#include "platform/tests/ScopedEnv.h"
#include "platform/tests/TempDir.h"

namespace platform {
namespace {

const char kKey[] = "Software\\Varnex\\QuiltorPro8";

class RegistryTest : public ::testing::Test {
 protected:
  // Clears the hook even when a failed ASSERT leaves a test early, since the hook refers to that
  // test's locals.
  ~RegistryTest() override { AtomicWriteBeforeRenameHook = nullptr; }
  std::string StoreText() {
    std::string s;
    ReadWholeFile(TRegistry::StoreFileName(HKEY_CURRENT_USER), s);
    return s;
  }
  testing::TempDir dir_;
  // Must stay declared after dir_, whose path it reads while being built.
  testing::ScopedEnv config_{"XDG_CONFIG_HOME", dir_.Path().c_str()};
};

TEST_F(RegistryTest, ValuesRoundTripWithTheirTypes) {
  EXPECT_EQ(TRegistry::StoreFileName(HKEY_CURRENT_USER),
            dir_.Path() + "/QuiltorPro8/HKEY_CURRENT_USER.ini");
  // Each pair could upset a plain name=value line: an equals sign in the name, spaces at the
  // edges, a line break, a backslash, a comment or section mark, an empty name or an empty value.
  const std::pair<std::string, std::string> odd[] = {
      {"plain", "English"},        {"with=sign", "a=b"},
      {" edges ", " padded "},     {"multi", "line one\r\nline two"},
      {"back\\slash", "C:\\x\\y"}, {";semi", "[bracket]"},
      {"", "default value"},       {"empty", ""},
  };
  {
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(kKey, true));
    for (auto& [name, value] : odd) reg.WriteString(name, value);
    reg.WriteInteger("Starts", -25);
    reg.WriteBool("Feedback", true);
  }
  TRegistry reg;
  // A backslash at either end is accepted, and CurrentPath gives the path without them.
  ASSERT_TRUE(reg.OpenKey(std::string("\\") + kKey + "\\", false));
  EXPECT_EQ(reg.CurrentPath(), kKey);
  for (auto& [name, value] : odd) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(reg.ValueExists(name));
    EXPECT_EQ(reg.ReadString(name), value);
  }
  // Value names are matched without regard to case: this was written as Starts.
  EXPECT_EQ(reg.ReadInteger("STARTS"), -25);
  EXPECT_TRUE(reg.ReadBool("Feedback"));
  EXPECT_EQ(reg.GetDataType("Starts"), rdInteger);
  EXPECT_EQ(reg.ReadString("Missing"), "");
  // A missing string reads as empty, but a missing integer raises, as does reading a value as
  // another type.
  EXPECT_THROW(reg.ReadInteger("Missing"), ERegistryException);
  EXPECT_THROW(reg.ReadInteger("plain"), ERegistryException);
  EXPECT_THROW(reg.ReadBool("plain"), ERegistryException);
  EXPECT_THROW(reg.ReadString("Starts"), ERegistryException);
  TStringList names;
  reg.GetValueNames(names);
  // The eight pairs above, the one with the empty name included, plus Starts and Feedback. Index 1
  // below is the second pair, so names come in the order written.
  EXPECT_EQ(names.Count(), 10);
  EXPECT_EQ(names.Strings(1), "with=sign");
  EXPECT_TRUE(reg.DeleteValue("plain"));
  EXPECT_FALSE(reg.DeleteValue("plain"));
  EXPECT_FALSE(reg.ValueExists("plain"));

  std::string text = StoreText();
  EXPECT_NE(text.find("[Software\\Varnex\\QuiltorPro8]\n"), std::string::npos);
  EXPECT_NE(text.find("Starts=dword:-25\n"), std::string::npos);
  // The line break is stored as the visible characters \x0D\x0A, which keeps the value on one line
  // of the file.
  EXPECT_NE(text.find("multi=sz:line one\\x0D\\x0Aline two\n"), std::string::npos);
}

TEST_F(RegistryTest, KeysOpenCreateAndDelete) {
  TRegistry reg;
  EXPECT_FALSE(reg.OpenKey(kKey, false));
  EXPECT_FALSE(reg.HasCurrentKey());
  EXPECT_THROW(reg.WriteString("x", "y"), ERegistryException);  // no key open
  ASSERT_TRUE(reg.OpenKey(kKey, true));
  ASSERT_TRUE(reg.OpenKey("Files", true));  // relative to the open key
  EXPECT_EQ(reg.CurrentPath(), std::string(kKey) + "\\Files");
  reg.WriteString("File_1", "/pictures/a.jpg");
  reg.CloseKey();
  EXPECT_TRUE(reg.KeyExists("SOFTWARE\\varnex"));  // implied by its subkeys
  EXPECT_TRUE(reg.KeyExists("Software\\Varnex\\QuiltorPro8\\files"));
  EXPECT_FALSE(reg.KeyExists("Software\\Other"));

  ASSERT_TRUE(reg.OpenKey("Software\\Varnex", false));
  TStringList keys;
  reg.GetKeyNames(keys);
  // Only direct children are listed: Files lies one level deeper.
  EXPECT_EQ(keys.CommaText(), "QuiltorPro8");

  // With Software\Varnex open, this asks for Software\Varnex\Software\Varnex\QuiltorPro8, which
  // does not exist.
  EXPECT_FALSE(reg.OpenKeyReadOnly(kKey));  // relative to the open key
  ASSERT_TRUE(reg.OpenKeyReadOnly(std::string("\\") + kKey));
  EXPECT_THROW(reg.WriteInteger("Skin", 1), ERegistryException);
  EXPECT_FALSE(reg.DeleteValue("Skin"));

  EXPECT_TRUE(reg.DeleteKey("\\Software\\Varnex\\QuiltorPro8"));
  EXPECT_FALSE(reg.KeyExists("\\Software\\Varnex\\QuiltorPro8\\Files"));
  EXPECT_TRUE(reg.KeyExists("\\Software\\Varnex"));  // the parent stays
  EXPECT_FALSE(reg.DeleteKey("\\Software\\Varnex\\QuiltorPro8"));
}

TEST_F(RegistryTest, ObjectsSeeEachOthersAndOutsideWrites) {
  TRegistry a, b;
  ASSERT_TRUE(a.OpenKey(kKey, true));
  // Opens without creating, so it succeeds only because the key made through a is already visible
  // to b.
  ASSERT_TRUE(b.OpenKey(kKey, false));
  a.WriteString("Language", "English");
  EXPECT_EQ(b.ReadString("Language"), "English");
  // Another process replacing the file (same size, so only the stat shows it).
  std::string text = StoreText();
  text.replace(text.find("English"), 7, "Deutsch");
  WriteFileAtomic(TRegistry::StoreFileName(HKEY_CURRENT_USER), text);
  EXPECT_EQ(a.ReadString("Language"), "Deutsch");
}

TEST_F(RegistryTest, InterruptedWriteLeavesOldValuesReadable) {
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKey(kKey, true));
  reg.WriteString("Language", "English");
  reg.WriteInteger("Skin", 2);
  std::string before = StoreText();

  // Crash between writing the temporary file and renaming it.
  std::string leftover;
  // Runs once the temporary file is written; throwing here keeps it from replacing the store.
  AtomicWriteBeforeRenameHook = [&](const std::string& temp) {
    leftover = temp;
    throw EAbort();
  };
  EXPECT_THROW(reg.WriteString("Language", "Deutsch"), ERegistryException);
  // The same failure makes OpenKey return false, where WriteString raises.
  EXPECT_FALSE(reg.OpenKey("New", true));
  AtomicWriteBeforeRenameHook = nullptr;
  EXPECT_TRUE(FileExists(leftover));
  EXPECT_EQ(StoreText(), before);

  // The leading backslash finds the key whatever key the failed OpenKey left current.
  ASSERT_TRUE(reg.OpenKey(std::string("\\") + kKey, false));
  // The object whose write failed must not go on serving the value it could not store.
  EXPECT_EQ(reg.ReadString("Language"), "English");
  TRegistry fresh;
  ASSERT_TRUE(fresh.OpenKey(kKey, false));
  EXPECT_EQ(fresh.ReadString("Language"), "English");
  EXPECT_EQ(fresh.ReadInteger("Skin"), 2);
  EXPECT_FALSE(fresh.KeyExists("New"));

  // The leftover does not disturb later writes.
  fresh.WriteString("Language", "Deutsch");
  EXPECT_EQ(reg.ReadString("Language"), "Deutsch");
}

}  // namespace
}  // namespace platform
