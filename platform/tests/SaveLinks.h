// A file reached by more than one name, for tests that a save through one of
// them replaces the file they share and keeps every name as it was: a
// symbolic link, a chain of relative ones read from each link's own folder,
// and a second hard link.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace platform::testing {

enum class TLinkKind { Symbolic, RelativeChain, Hard };

struct TLinkWay {
  const char* name;
  TLinkKind kind;
};

inline constexpr TLinkWay kLinkWays[] = {
    {"a symbolic link", TLinkKind::Symbolic},
    {"a chain of relative symbolic links", TLinkKind::RelativeChain},
    {"a second hard link", TLinkKind::Hard},
};

// The file Folder/store/Name, holding Old with mode 0640 (and another owner
// when the test may give one), reached by the name SavePath, somewhere in
// Folder: a symbolic link to the file's full name, a relative link to the
// relative link Folder/chain/Name -> ../store/Name, or a second hard link.
class TLinkedFile {
 public:
  static constexpr uid_t kOwner = 4321;
  static constexpr gid_t kGroup = 4322;

  TLinkedFile(const std::string& folder, TLinkKind kind, const std::string& savePath,
              const std::string& old = "what the file held")
      : folder_(folder), kind_(kind), path_(savePath) {
    namespace fs = std::filesystem;
    const std::string name = fs::path(savePath).filename().string();
    file_ = folder + "/store/" + name;
    fs::create_directories(folder + "/store");
    fs::create_directories(fs::path(savePath).parent_path());
    std::ofstream(file_, std::ios::binary) << old;
    ::chmod(file_.c_str(), 0640);
    // Only the superuser gives a file away.
    owned_ = ::geteuid() == 0 && ::chown(file_.c_str(), kOwner, kGroup) == 0;
    switch (kind) {
      case TLinkKind::Symbolic:
        fs::create_symlink(file_, path_);
        break;
      case TLinkKind::RelativeChain: {
        const fs::path chain = fs::path(folder) / "chain" / name;
        fs::create_directories(chain.parent_path());
        fs::create_symlink("../store/" + name, chain);
        fs::create_symlink(chain.lexically_relative(fs::path(savePath).parent_path()), path_);
        break;
      }
      case TLinkKind::Hard:
        fs::create_hard_link(file_, path_);
        break;
    }
    names_ = Names();
    links_ = Links();
    struct stat st;
    ::stat(file_.c_str(), &st);
    inode_ = st.st_ino;
  }

  // The name to save to.
  const std::string& SavePath() const { return path_; }
  std::string Contents() const {
    std::ifstream f(file_, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), {}};
  }

  // Every name as it was (the links links to the same places, the hard
  // links one file), the file's mode and owner kept, nothing else left in
  // the folders.
  void ExpectNamesKept() const {
    EXPECT_EQ(Links(), links_);
    EXPECT_EQ(Names(), names_);
    struct stat st {};
    ASSERT_EQ(::lstat(file_.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    if (owned_) {
      EXPECT_EQ(st.st_uid, kOwner);
      EXPECT_EQ(st.st_gid, kGroup);
    }
    if (kind_ == TLinkKind::Hard) {
      struct stat other {};
      ASSERT_EQ(::lstat(path_.c_str(), &other), 0);
      EXPECT_EQ(st.st_ino, inode_);
      EXPECT_EQ(other.st_ino, st.st_ino);
      EXPECT_EQ(st.st_nlink, 2u);
    }
  }

 private:
  // Each symbolic link under the folder with its target.
  std::vector<std::string> Links() const {
    std::vector<std::string> links;
    for (const auto& e : std::filesystem::recursive_directory_iterator(folder_))
      if (e.is_symlink())
        links.push_back(e.path().string() + " -> " +
                        std::filesystem::read_symlink(e.path()).string());
    std::sort(links.begin(), links.end());
    return links;
  }
  std::set<std::string> Names() const {
    std::set<std::string> names;
    for (const auto& e : std::filesystem::recursive_directory_iterator(folder_))
      names.insert(e.path().string());
    return names;
  }

  std::string folder_;
  TLinkKind kind_;
  std::string file_, path_;
  bool owned_ = false;
  ino_t inode_ = 0;
  std::set<std::string> names_;
  std::vector<std::string> links_;
};

}  // namespace platform::testing
