/*
 * Works out which files and folders a power cut would leave on the disk. The starting tree becomes
 * a graph of nodes, and the traced calls are replayed on it, each node noting its last write and
 * last sync, and each folder its entries as of its last sync. Changes the trace does not show are
 * added next, and the graph is then walked to build the surviving tree. Two helpers read such a
 * tree from a host folder and write it back.
 */
#include "tests/e2e/PowerCut.h"

#include <filesystem>
#include <memory>
#include <optional>

#include "tests/support/HostFiles.h"

namespace testsupport {

namespace fs = std::filesystem;

namespace {

// Lies below every call index, so a sync at call 0 already counts as later than never.
constexpr long kNever = -1;

// A file or folder apart from its name: a rename moves the pointer from one entry to another,
// while the write and sync marks stay with the node.
struct Node {
  bool folder = false;
  std::optional<std::string> before;  // the relative path it had in `before`
  long written = kNever;              // the last call that wrote its bytes
  long synced = kNever;               // the last call that synced it
  std::map<std::string, Node*> entries;         // a folder's, now
  std::map<std::string, Node*> durableEntries;  // a folder's, at its last sync
};

// Keeps each node until the model itself goes, even one unlinked meanwhile: a folder's durable
// entries may still point to it, and the file then reappears after the cut.
class Model {
 public:
  Model(const std::string& root, const TreeState& before) : root_(root) {
    top_ = make(true);
    top_->before = "";
    // Folders go in before files, and a parent has to come before its children, because addBefore
    // drops a path whose parent it does not find.
    for (const auto& folder : before.folders) addBefore(folder, true);
    for (const auto& [file, bytes] : before.files) addBefore(file, false);
    // The starting tree counts as being on the disk, so each folder's first entries are durable
    // without any sync in the trace.
    for (auto& node : nodes_) {
      if (node->folder) node->durableEntries = node->entries;
    }
  }

  // A call's position in the list serves as its time; the write and sync marks are compared on
  // this scale.
  void replay(const std::vector<TracedCall>& calls) {
    for (std::size_t i = 0; i < calls.size(); ++i) apply(static_cast<long>(i), calls[i]);
  }

  // The files that changed behind the trace's back get written, and the entries
  // made behind it exist, from `othersFrom` on.
  void addOthers(const TreeState& before, const TreeState& live, long othersFrom) {
    for (const auto& [file, bytes] : live.files) {
      Node* node = find(file);
      if (node == nullptr) {
        Node* parent = find(parentOf(file));
        if (parent == nullptr || !parent->folder) continue;
        node = make(false);
        // Such a file has no traced sync, so its bytes count as lost or torn in the cut.
        node->written = othersFrom;
        parent->entries[nameOf(file)] = node;
        // Its entry is on the disk only if the folder was synced after it was made.
        if (parent->synced > othersFrom) parent->durableEntries[nameOf(file)] = node;
        continue;
      }
      const auto old = before.files.find(node->before.value_or("\n"));
      // A write seen in the trace keeps its own index. Otherwise bytes that differ from the
      // starting ones, or a file that had no earlier path, count as written at othersFrom.
      if (node->written == kNever && (old == before.files.end() || old->second != bytes)) node->written = othersFrom;
    }
  }

  // EntriesAndBytesLost walks the entries as last synced; the other kinds walk the current ones
  // and differ only in the bytes they leave. The live paths must be collected first, since bytesOf
  // looks them up.
  TreeState cut(const TreeState& before, const TreeState& live, PowerCut kind) {
    TreeState state;
    livePaths_.clear();
    collectLivePaths(top_, "");
    walk(top_, "", kind == PowerCut::EntriesAndBytesLost, kind, before, live, state);
    return state;
  }

 private:
  // The vector owns the nodes through pointers, so their addresses hold while it grows.
  Node* make(bool folder) {
    nodes_.push_back(std::make_unique<Node>());
    nodes_.back()->folder = folder;
    return nodes_.back().get();
  }

  // "a/b/c" gives "a/b", and "c" gives the empty path, which find takes as the root.
  static std::string parentOf(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? "" : path.substr(0, slash);
  }
  static std::string nameOf(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
  }

  void addBefore(const std::string& path, bool folder) {
    Node* parent = find(parentOf(path));
    if (parent == nullptr) return;
    Node* node = make(folder);
    node->before = path;
    parent->entries[nameOf(path)] = node;
  }

  // A host path relative to the root; none outside it.
  std::optional<std::string> relative(const std::string& host) const {
    if (host == root_) return std::string();
    // The slash keeps out neighbours: with root "/r", "/r/a" gives "a" but "/rx/a" gives nothing.
    if (!host.starts_with(root_ + "/")) return std::nullopt;
    return host.substr(root_.size() + 1);
  }

  // Goes down the current entries one part at a time: "a/b" looks up "a" in the root, then "b" in
  // that node. Null as soon as a part is missing.
  Node* find(const std::string& path) const {
    Node* node = top_;
    if (path.empty()) return node;
    std::size_t at = 0;
    while (node != nullptr && at <= path.size()) {
      const auto slash = path.find('/', at);
      const std::string part = path.substr(at, slash == std::string::npos ? std::string::npos : slash - at);
      const auto found = node->entries.find(part);
      node = found == node->entries.end() ? nullptr : found->second;
      if (slash == std::string::npos) break;
      at = slash + 1;
    }
    return node;
  }

  // Null for a path outside the root, which is how calls on other files are ignored.
  Node* findHost(const std::string& host) const {
    const auto path = relative(host);
    return path ? find(*path) : nullptr;
  }

  // Removes the current name only. The durable entries keep it until the folder is synced.
  void detach(const std::string& host) {
    const auto path = relative(host);
    if (!path || path->empty()) return;
    if (Node* parent = find(parentOf(*path))) parent->entries.erase(nameOf(*path));
  }

  // Replaces an entry of the same name, as a rename over an existing file does.
  void attach(const std::string& host, Node* node) {
    const auto path = relative(host);
    if (!path || path->empty()) return;
    if (Node* parent = find(parentOf(*path))) parent->entries[nameOf(*path)] = node;
  }

  static bool has(const TracedCall& call, const char* flag) { return call.flags.find(flag) != std::string::npos; }

  void apply(long index, const TracedCall& call) {
    const std::string& name = call.name;
    if (name == "mkdir" || name == "mkdirat") {
      // A folder already known keeps its node, and with it its entries.
      if (!call.names.empty() && findHost(call.names.front()) == nullptr) attach(call.names.front(), make(true));
    } else if (name == "openat" || name == "creat") {
      const std::string& path = call.returned;
      Node* node = findHost(path);
      if (node == nullptr && (has(call, "O_CREAT") || name == "creat")) {
        node = make(false);
        attach(path, node);
      }
      // Opening for writing or truncation already counts as a write, so a sync made before it no
      // longer covers the file.
      if (node != nullptr && (has(call, "O_WRONLY") || has(call, "O_RDWR") || has(call, "O_TRUNC"))) {
        node->written = index;
      }
    } else if (name == "write" || name == "pwrite64" || name == "writev" || name == "ftruncate") {
      if (Node* node = call.descriptors.empty() ? nullptr : findHost(call.descriptors.front())) node->written = index;
    } else if (name == "copy_file_range") {
      // The target is the second descriptor here; for sendfile below it is the first.
      if (Node* node = call.descriptors.size() < 2 ? nullptr : findHost(call.descriptors[1])) node->written = index;
    } else if (name == "sendfile") {
      if (Node* node = call.descriptors.empty() ? nullptr : findHost(call.descriptors.front())) node->written = index;
    } else if (name == "rename" || name == "renameat" || name == "renameat2") {
      if (call.names.size() < 2) return;
      Node* node = findHost(call.names[0]);
      if (node == nullptr) return;
      // Taken away before it is attached, so a rename onto the same name leaves the entry in
      // place.
      detach(call.names[0]);
      attach(call.names[1], node);
    } else if (name == "unlink" || name == "unlinkat" || name == "rmdir") {
      if (!call.names.empty()) detach(call.names.front());
    } else if (name == "fsync" || name == "fdatasync") {
      if (Node* node = call.descriptors.empty() ? nullptr : findHost(call.descriptors.front())) {
        node->synced = index;
        // Syncing a folder makes its direct entries durable, not the bytes of the files in it nor
        // the entries of its subfolders.
        if (node->folder) node->durableEntries = node->entries;
      }
    }
  }

  // The live tree is keyed by current paths, while a node knows only its starting one; this map
  // links the two.
  void collectLivePaths(Node* node, const std::string& path) {
    livePaths_[node] = path;
    for (const auto& [name, child] : node->entries) collectLivePaths(child, path.empty() ? name : path + "/" + name);
  }

  std::string bytesOf(Node* node, const TreeState& before, const TreeState& live, PowerCut kind) const {
    const auto now = livePaths_.find(node);
    const auto liveBytes = now == livePaths_.end() ? live.files.end() : live.files.find(now->second);
    const std::string current = liveBytes == live.files.end() ? std::string() : liveBytes->second;
    // Unwritten files keep their starting bytes, found under the path they had then, even after a
    // rename.
    if (node->written == kNever) {
      const auto old = node->before ? before.files.find(*node->before) : before.files.end();
      return old == before.files.end() ? std::string() : old->second;
    }
    // Written at call 4 and synced at 6, a file keeps its live bytes. Written again at 8, it comes
    // back empty, or with 5 of 10 bytes when torn.
    if (node->synced > node->written) return current;
    // Written since its last sync: the bytes are lost, or torn.
    return kind == PowerCut::BytesTorn ? current.substr(0, current.size() / 2) : std::string();
  }

  // With durableOnly the rule holds at each level: a new folder whose parent was synced, but which
  // was not synced itself, comes back empty.
  void walk(Node* node, const std::string& path, bool durableOnly, PowerCut kind, const TreeState& before,
            const TreeState& live, TreeState& state) const {
    const auto& entries = durableOnly ? node->durableEntries : node->entries;
    for (const auto& [name, child] : entries) {
      const std::string childPath = path.empty() ? name : path + "/" + name;
      if (child->folder) {
        state.folders.insert(childPath);
        walk(child, childPath, durableOnly, kind, before, live, state);
      } else {
        state.files[childPath] = bytesOf(child, before, live, kind);
      }
    }
  }

  std::string root_;
  std::vector<std::unique_ptr<Node>> nodes_;
  Node* top_ = nullptr;
  std::map<const Node*, std::string> livePaths_;
};

}  // namespace

// Paths are relative to the folder, the form the model looks up. An error ends the walk with what
// was gathered so far, so a missing folder gives an empty state.
TreeState readState(const std::string& folder) {
  TreeState state;
  std::error_code error;
  for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    const std::string path = fs::relative(it->path(), folder).string();
    if (it->is_directory()) {
      state.folders.insert(path);
    } else if (it->is_regular_file()) {
      state.files[path] = readHostFile(it->path()).value_or("");
    }
  }
  return state;
}

// Clears the folder before writing, so that files the state does not name do not linger from an
// earlier one.
void writeState(const std::string& folder, const TreeState& state) {
  std::error_code error;
  fs::remove_all(folder, error);
  fs::create_directories(folder);
  for (const auto& path : state.folders) fs::create_directories(folder + "/" + path);
  for (const auto& [path, bytes] : state.files) {
    fs::create_directories(fs::path(folder + "/" + path).parent_path());
    writeHostFile(folder + "/" + path, bytes);
    // Programs keep their executable bit, as the file layer gives it by name.
    if (path.ends_with(".exe")) fs::permissions(folder + "/" + path, fs::perms::owner_exec, fs::perm_options::add);
  }
}

TreeState powerCutState(const std::string& folder, const TreeState& before, const TreeState& live,
                        const std::vector<TracedCall>& calls, std::size_t othersFrom, PowerCut cut) {
  // addOthers needs the marks and entries the replay leaves, and cut needs both. othersFrom is an
  // index on the same scale as the calls.
  Model model(folder, before);
  model.replay(calls);
  model.addOthers(before, live, static_cast<long>(othersFrom));
  return model.cut(before, live, cut);
}

}  // namespace testsupport
