// Which inputs a batch takes from its arguments, in which order, with
// which output bases and why the others are skipped: over trees with links,
// FIFOs, sockets, unreadable directories, names that are not UTF-8 and
// names that collide, against the standard library's own recursive walk
// sorted by path, which the collection does without.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "host/batch/batch.h"

namespace {

namespace fs = std::filesystem;

// What the collection took when it walked with the library's recursive
// iterator: the entries below a directory sorted as paths, regular files
// and links to them taken, every other entry but a directory skipped with
// its reason.
struct Expected {
  std::string path;
  std::string skipped;
};

std::vector<Expected> ByTheLibrary(const std::vector<std::string>& arguments) {
  std::vector<Expected> all;
  for (const std::string& argument : arguments) {
    const fs::path path(argument);
    std::error_code ec;
    if (fs::is_directory(path, ec)) {
      std::vector<Expected> found;
      for (auto it = fs::recursive_directory_iterator(
               path, fs::directory_options::skip_permission_denied, ec);
           !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        std::error_code entryError;
        const bool link = it->is_symlink(entryError);
        if (!link && it->is_directory(entryError)) continue;
        const fs::file_status target = link || !it->is_regular_file(entryError)
                                           ? it->status(entryError)
                                           : fs::file_status(fs::file_type::regular);
        found.push_back(
            {it->path().native(), fs::is_regular_file(target)
                                      ? ""
                                      : dfhost::batch::SkipReason(target.type(), link)});
      }
      std::sort(found.begin(), found.end(), [](const Expected& a, const Expected& b) {
        return fs::path(a.path) < fs::path(b.path);
      });
      all.insert(all.end(), found.begin(), found.end());
    } else {
      const fs::file_status status = fs::status(path, ec);
      all.push_back(
          {argument, fs::is_regular_file(status)
                         ? ""
                         : dfhost::batch::SkipReason(
                               status.type(), fs::is_symlink(fs::symlink_status(path, ec)))});
    }
  }
  return all;
}

// Each line: the path, the output base and the reason, for a comparison
// that shows the first difference.
std::string Lines(const std::vector<dfhost::batch::Input>& inputs) {
  std::string text;
  for (const auto& input : inputs) {
    text += std::string(input.pathText()) + " -> " + std::string(input.outputBaseText()) +
            (input.skipped().empty() ? "" : " [" + std::string(input.skipped()) + "]") + "\n";
  }
  return text;
}

// The library's inputs with the collection's bases: the bases have tests
// of their own (batch_test's BatchNames), the walk's order and reasons are
// what is compared here. Each base must still be the safe form of the
// path below the argument, made distinct.
std::string Lines(const std::vector<Expected>& expected,
                  const std::vector<dfhost::batch::Input>& inputs) {
  std::string text;
  for (size_t i = 0; i < expected.size(); ++i) {
    const Expected& e = expected[i];
    const std::string base = i < inputs.size() ? std::string(inputs[i].outputBaseText()) : "?";
    text += e.path + " -> " + base + (e.skipped.empty() ? "" : " [" + e.skipped + "]") + "\n";
  }
  return text;
}

struct TreeCase {
  const char* name;
  // Makes the tree below `root` and answers the arguments.
  std::function<std::vector<std::string>(const fs::path& root)> make;
};

void File(const fs::path& path) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << "x";
}

void Socket(const fs::path& path) {
  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
  ASSERT_EQ(bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  close(fd);
}

const TreeCase kTrees[] = {
    {"NamesThatSortAroundASeparator",
     [](const fs::path& root) {
       // "a" is a directory: its contents come before "a b", "a-b" and
       // "a.txt" (the separator sorts below every byte), and bytes past
       // 0x7F after every ASCII one.
       for (const char* name : {"a/x", "a/y/z", "a b", "a-b", "a.txt", "a\x01", "A", "b",
                                "\xE9t\xE9", "caf\xC3\xA9", "ab/c", ".hidden", "..dots"})
         File(root / "in" / name);
       return std::vector<std::string>{(root / "in").string()};
     }},
    {"LinksFifosAndSockets",
     [](const fs::path& root) {
       const fs::path in = root / "in";
       File(in / "deck.ppt");
       File(in / "sub" / "inner.ppt");
       fs::create_symlink("deck.ppt", in / "to-file");
       fs::create_directory_symlink("sub", in / "to-dir");
       fs::create_symlink("nowhere", in / "dangling");
       fs::create_symlink("loop", in / "loop");
       mkfifo((in / "fifo").c_str(), 0600);
       fs::create_symlink("fifo", in / "to-fifo");
       Socket(in / "socket");
       fs::create_directories(in / "empty");
       return std::vector<std::string>{in.string()};
     }},
    {"ArgumentsOfEveryKind",
     [](const fs::path& root) {
       const fs::path in = root / "in";
       File(in / "deck.ppt");
       File(in / "deck.pps");
       File(in / "sub" / "deck.ppt");
       File(root / "other" / "deck.ppt");
       fs::create_directory_symlink("in", root / "linked-in");
       fs::create_symlink("in/deck.ppt", root / "linked-deck");
       mkfifo((root / "fifo").c_str(), 0600);
       return std::vector<std::string>{
           in.string(),
           in.string() + "/",
           in.string() + "//",
           (root / "linked-in").string(),
           (root / "other" / "deck.ppt").string(),
           (root / "linked-deck").string(),
           (root / "missing.ppt").string(),
           (root / "fifo").string(),
           (root / "in" / "deck.ppt").string(),
           (root / "in" / "deck.ppt" / "below").string(),
       };
     }},
    {"UnreadableDirectoriesArePassedOver",
     [](const fs::path& root) {
       const fs::path in = root / "in";
       File(in / "a.ppt");
       File(in / "closed" / "hidden.ppt");
       File(in / "unsearchable" / "listed.ppt");
       File(in / "z.ppt");
       fs::create_directories(root / "closed-argument");
       File(root / "closed-argument" / "x.ppt");
       fs::permissions(in / "closed", fs::perms::none);
       fs::permissions(root / "closed-argument", fs::perms::none);
       // Listed but not searched: its files are taken, and fail when read.
       fs::permissions(in / "unsearchable",
                       fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
       return std::vector<std::string>{in.string(), (root / "closed-argument").string()};
     }},
};

class CollectTest : public ::testing::TestWithParam<TreeCase> {};

// Collected in a process of its own, as a user who is not root (root reads
// every directory), both ways; the lines of each come back in files.
TEST_P(CollectTest, TakesWhatTheLibrarysWalkTakesInItsOrder) {
  const fs::path root =
      fs::temp_directory_path() / ("deckfilter-collect-" + std::to_string(getpid()));
  fs::remove_all(root);
  fs::create_directories(root);
  fs::permissions(root, fs::perms::all);
  const std::vector<std::string> arguments = GetParam().make(root);
  const fs::path ours = root.string() + ".ours";
  const fs::path theirs = root.string() + ".theirs";
  const pid_t child = fork();
  if (child == 0) {
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(3);
    const std::vector<dfhost::batch::Input> inputs = dfhost::batch::CollectInputs(arguments);
    std::ofstream(ours) << Lines(inputs);
    std::ofstream(theirs) << Lines(ByTheLibrary(arguments), inputs);
    _exit(0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  const auto read = [](const fs::path& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  };
  const std::string collected = read(ours);
  EXPECT_EQ(collected, read(theirs));
  EXPECT_NE(collected, "");
  if (std::string(GetParam().name) == "UnreadableDirectoriesArePassedOver") {
    EXPECT_EQ(collected.find("hidden.ppt"), std::string::npos) << collected;
    EXPECT_EQ(collected.find("x.ppt"), std::string::npos) << collected;
    EXPECT_NE(collected.find("unsearchable/listed.ppt -> unsearchable/listed\n"),
              std::string::npos)
        << collected;
  }
  for (const char* unreadable : {"in/closed", "closed-argument"}) {
    std::error_code ec;
    fs::permissions(root / unreadable, fs::perms::all, ec);
  }
  std::error_code ec;
  fs::permissions(root / "in" / "unsearchable", fs::perms::all, ec);
  fs::remove_all(root);
  fs::remove(ours);
  fs::remove(theirs);
}

INSTANTIATE_TEST_SUITE_P(Trees, CollectTest, ::testing::ValuesIn(kTrees),
                         [](const auto& info) { return std::string(info.param.name); });

// The bases of a tree whose names collide and are not UTF-8: the safe
// form of the path below the argument, without the extension, with "~N"
// for the second and later of the same text.
TEST(CollectBases, CollidingAndOddNamesGetDistinctSafeBases) {
  const fs::path root =
      fs::temp_directory_path() / ("deckfilter-bases-" + std::to_string(getpid()));
  fs::remove_all(root);
  for (const char* name : {"caf\xE9.ppt", "caf_.ppt", "caf\xC3\xA9.ppt", "dir.x/deck.ppt",
                           "dir.x/deck", "tab\there.pps", "tab_here.ppt"})
    File(root / name);
  std::string bases;
  for (const auto& input : dfhost::batch::CollectInputs({root.string()}))
    bases += std::string(input.outputBaseText()) + "\n";
  EXPECT_EQ(bases,
            "caf_\n"
            "caf\xC3\xA9\n"
            "caf_~2\n"
            "dir.x/deck\n"
            "dir.x/deck~2\n"
            "tab_here\n"
            "tab_here~2\n");
  fs::remove_all(root);
}

// A directory that cannot be opened for a reason other than its rights
// (here the open-file limit, met deep in a tree) is said in its line, and
// the walk goes on beside it: the library's walk ended the whole argument
// there, and the files after it were never converted nor reported.
TEST(CollectLimits, ADirectoryThatCannotBeOpenedIsSaidAndTheWalkGoesOn) {
  const fs::path root =
      fs::temp_directory_path() / ("deckfilter-deep-" + std::to_string(getpid()));
  fs::remove_all(root);
  fs::path deep = root;
  for (int level = 0; level < 12; ++level) deep /= "d" + std::to_string(level);
  File(root / "a.ppt");
  File(deep / "deep.ppt");
  File(root / "z.ppt");
  const fs::path lines = root.string() + ".lines";
  const pid_t child = fork();
  if (child == 0) {
    // Room for a few directories open at once beside what is open now.
    const int lowest = open("/dev/null", O_RDONLY);
    close(lowest);
    const rlimit few{static_cast<rlim_t>(lowest + 4), static_cast<rlim_t>(lowest + 4)};
    if (lowest < 0 || setrlimit(RLIMIT_NOFILE, &few) != 0) _exit(3);
    const std::vector<dfhost::batch::Input> inputs =
        dfhost::batch::CollectInputs({root.string()});
    std::ofstream out(lines);
    for (const auto& input : inputs)
      out << input.pathText().substr(root.string().size()) << " | " << input.skipped() << "\n";
    out.close();
    _exit(out ? 0 : 4);
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  std::ifstream in(lines);
  std::stringstream text;
  text << in.rdbuf();
  const std::string collected = text.str();
  EXPECT_EQ(collected.rfind("/a.ppt | \n", 0), 0u) << collected;
  EXPECT_NE(collected.find(" | a directory that cannot be read: " +
                           std::string(std::strerror(EMFILE)) + "\n"),
            std::string::npos)
      << collected;
  EXPECT_EQ(collected.find("deep.ppt"), std::string::npos) << collected;
  const std::string last = "/z.ppt | \n";
  ASSERT_GE(collected.size(), last.size());
  EXPECT_EQ(collected.substr(collected.size() - last.size()), last) << collected;
  fs::remove_all(root);
  fs::remove(lines);
}

}  // namespace
