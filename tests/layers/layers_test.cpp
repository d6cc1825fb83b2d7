// The folders of src/ include downward only: every "folder/file.h" include of a file
// is checked against the folders its own folder may use.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Each folder and the folders it may include (itself always). app over tools over
// knowledge and browser over ui and platform over formats over model; knowledge and
// browser never include each other, nor do ui and platform. The command-line tool and
// the thumbnailer are programs beside the window, on the headless folders.
const std::map<std::string, std::set<std::string>>& Allowed() {
  static const std::map<std::string, std::set<std::string>> allowed = {
      {"model", {}},
      {"formats", {"model"}},
      {"platform", {"formats", "model"}},
      {"ui", {"formats", "model"}},
      {"browser", {"ui", "platform", "formats", "model"}},
      {"knowledge", {"ui", "platform", "formats", "model"}},
      {"tools", {"knowledge", "browser", "ui", "platform", "formats", "model"}},
      {"app", {"tools", "knowledge", "browser", "ui", "platform", "formats", "model"}},
      {"cli", {"tools", "knowledge", "browser", "platform", "formats", "model"}},
      {"thumbnailer", {"formats", "model"}},
  };
  return allowed;
}

struct TInclude {
  std::string file;
  int line;
  std::string folder;  // the first part of the included path
  std::string text;
};

std::vector<TInclude> Includes(const fs::path& file, const std::string& relative) {
  static const std::regex quoted(R"(^\s*#\s*include\s*"([A-Za-z_]+)/[^"]+")");
  std::vector<TInclude> found;
  std::ifstream in(file);
  std::string text;
  for (int line = 1; std::getline(in, text); ++line) {
    std::smatch m;
    if (std::regex_search(text, m, quoted)) found.push_back({relative, line, m[1].str(), text});
  }
  return found;
}

// Qt stays out of the model: the core links no Qt.
bool IncludesQt(const fs::path& file) {
  static const std::regex qt(R"(^\s*#\s*include\s*<Q)");
  std::ifstream in(file);
  std::string text;
  while (std::getline(in, text))
    if (std::regex_search(text, qt)) return true;
  return false;
}

TEST(Layers, EveryIncludePointsDown) {
  const fs::path src = fs::path(KV_SOURCE_DIR) / "src";
  ASSERT_TRUE(fs::is_directory(src));
  std::set<std::string> walked;
  std::vector<std::string> wrong;
  for (const auto& entry : fs::recursive_directory_iterator(src)) {
    if (!entry.is_regular_file()) continue;
    const std::string extension = entry.path().extension().string();
    if (extension != ".h" && extension != ".cpp") continue;
    const std::string relative = fs::relative(entry.path(), src).generic_string();
    const std::string folder = relative.substr(0, relative.find('/'));
    walked.insert(folder);
    const auto rules = Allowed().find(folder);
    if (rules == Allowed().end()) {
      wrong.push_back(relative + ": a folder with no place in the order");
      continue;
    }
    if (folder == "model" && IncludesQt(entry.path())) wrong.push_back(relative + ": Qt in the model");
    for (const TInclude& include : Includes(entry.path(), relative)) {
      if (include.folder != folder && !rules->second.count(include.folder))
        wrong.push_back(include.file + ":" + std::to_string(include.line) + ": " + include.text);
    }
  }
  // The walk found every folder of the order.
  for (const auto& [folder, below] : Allowed()) EXPECT_TRUE(walked.count(folder)) << folder;
  EXPECT_TRUE(wrong.empty()) << [&] {
    std::string all;
    for (const std::string& w : wrong) all += w + "\n";
    return all;
  }();
}

TEST(Layers, NothingTurnsTheEventLoopWhileItWaitsForWork) {
  // Work off the window thread comes back through the job runner or a queued call:
  // no code of the window runs a local event loop or turns the events itself (a modal
  // dialog waiting for the user is not work).
  const fs::path src = fs::path(KV_SOURCE_DIR) / "src";
  static const std::regex turning(R"(\bQEventLoop\b|processEvents\s*\()");
  std::vector<std::string> found;
  for (const auto& entry : fs::recursive_directory_iterator(src)) {
    if (!entry.is_regular_file()) continue;
    const std::string relative = fs::relative(entry.path(), src).generic_string();
    std::ifstream in(entry.path());
    std::string text;
    for (int line = 1; std::getline(in, text); ++line)
      if (std::regex_search(text, turning)) found.push_back(relative + ":" + std::to_string(line) + ": " + text);
  }
  EXPECT_TRUE(found.empty()) << [&] {
    std::string all;
    for (const std::string& f : found) all += f + "\n";
    return all;
  }();
}

TEST(Layers, TheRulesCatchAnUpwardInclude) {
  // The check itself: a file of knowledge that includes the browser, and one of the
  // platform that includes ui, are caught; a downward include is not.
  const fs::path dir = fs::temp_directory_path() / "kv-layers-test";
  fs::create_directories(dir);
  const fs::path file = dir / "x.cpp";
  std::ofstream(file) << "#include \"browser/FileList.h\"\n#include <QString>\n  # include \"ui/Messages.h\"\n"
                         "#include \"model/CRC32.h\"\n";
  const std::vector<TInclude> found = Includes(file, "x.cpp");
  ASSERT_EQ(found.size(), 3u);
  EXPECT_FALSE(Allowed().at("knowledge").count(found[0].folder));
  EXPECT_FALSE(Allowed().at("platform").count(found[1].folder));
  EXPECT_TRUE(Allowed().at("platform").count(found[2].folder));
  EXPECT_TRUE(IncludesQt(file));
  fs::remove_all(dir);
}

}  // namespace
