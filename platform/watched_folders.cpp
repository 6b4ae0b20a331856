/*
 * Maps watch descriptors to folder paths and back, keeping the paths as a tree so that a move can
 * relink one node and leave what hangs below it alone. Nodes sit in one vector and refer to each
 * other by index, their names share one string, and two hash sets find them by parent and name or
 * by descriptor. remember() builds the nodes of a path; forget(), dropSubtree() and move() then
 * prune nodes with neither watch nor child and compact the names. The sets hash a node from its
 * current fields, so it must leave a set before those fields change.
 */
#include "platform/watched_folders.hpp"

#include <algorithm>

namespace vantle::platform {
namespace {

// The constructor makes this node; pruning and dropSubtree() both spare it, so the index stays
// valid.
constexpr uint32_t kRoot = 0;

// The next component of `path` from `offset` on (just past a "/"), and where the one after it
// starts; empty at the end.
std::string_view nextComponent(std::string_view path, std::size_t& offset) {
  while (offset < path.size() && path[offset] == '/') ++offset;
  // Without a further slash, find() gives npos and min() turns it into the path's end. "/a//b/"
  // yields "a", "b" and then the empty view that ends the callers' loops.
  const std::size_t end = std::min(path.find('/', offset), path.size());
  std::string_view component = path.substr(offset, end - offset);
  offset = end;
  return component;
}

// The parent is mixed in so that equal names in different folders spread over the table. Lookup in
// child() and childHash() must both use this function, or stored nodes would not be found.
std::size_t combinedHash(uint32_t parent, std::string_view name) {
  const std::size_t hash = std::hash<std::string_view>()(name);
  return hash ^ (parent + 0x9e3779b97f4a7c15ull + (hash << 6) + (hash >> 2));
}

// The folder that holds `path`, and the name in it; the root has no parent.
std::pair<std::string_view, std::string_view> splitLast(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return {std::string_view(), path};
  // "/a/b" gives "/a" and "b". For "/a" the slash itself is kept as the folder, since an empty
  // folder makes move() give up.
  return {slash == 0 ? path.substr(0, 1) : path.substr(0, slash), path.substr(slash + 1)};
}

// An empty slot ends a search, while an erased one must be stepped over, because a node placed
// after a collision may lie behind it. Neither value may be used as a node index.
constexpr uint32_t kEmptySlot = 0xFFFFFFFF;
constexpr uint32_t kErasedSlot = 0xFFFFFFFE;

// The table uses the low bits of the hash; the shift brings down product bits that depend on more
// of the descriptor.
std::size_t wdHash(int wd) { return static_cast<uint32_t>(wd) * 0x9e3779b97f4a7c15ull >> 7; }

}  // namespace

// The slot count is a power of two, so the mask wraps the search around. It ends because insert()
// keeps at least half the slots empty.
template <typename Matches>
uint32_t WatchedFolders::NodeSet::find(std::size_t hash, const Matches& matches) const {
  if (slots_.empty()) return kNone;
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t slot = hash & mask;; slot = (slot + 1) & mask) {
    const uint32_t node = slots_[slot];
    if (node == kEmptySlot) return kNone;
    if (node != kErasedSlot && matches(node)) return node;
  }
}

// The node must not be in the set yet. `used_` counts erased slots too, so reusing one leaves it
// unchanged; `count_` is left to insert(), as resize() also places nodes through here.
void WatchedFolders::NodeSet::place(uint32_t node) {
  const std::size_t mask = slots_.size() - 1;
  std::size_t slot = hashOf_(node) & mask;
  while (slots_[slot] != kEmptySlot && slots_[slot] != kErasedSlot) slot = (slot + 1) & mask;
  if (slots_[slot] == kEmptySlot) ++used_;
  slots_[slot] = node;
}

// Every node in the set is hashed again here, so all of them must still have the fields they were
// inserted with.
void WatchedFolders::NodeSet::resize(std::size_t slots) {
  std::vector<uint32_t> old(slots, kEmptySlot);
  old.swap(slots_);
  used_ = 0;
  for (uint32_t node : old) {
    if (node != kEmptySlot && node != kErasedSlot) place(node);
  }
}

void WatchedFolders::NodeSet::insert(uint32_t node) {
  // With 8 of 16 slots used, a ninth node makes 18 > 16; if all 8 are live, the new table has 64
  // slots, the first power of two not below 36.
  if ((used_ + 1) * 2 > slots_.size()) {
    // Room for twice what it will hold; erased slots are cleared on the way.
    std::size_t slots = 16;
    while (slots < (count_ + 1) * 4) slots *= 2;
    resize(slots);
  }
  place(node);
  ++count_;
}

// The node must be in the set with its hashed fields unchanged: the search compares with the node
// alone and does not stop at an empty slot.
void WatchedFolders::NodeSet::erase(uint32_t node) {
  const std::size_t mask = slots_.size() - 1;
  std::size_t slot = hashOf_(node) & mask;
  while (slots_[slot] != node) slot = (slot + 1) & mask;
  // A slot with nothing after it can be empty again: no search runs past it.
  slots_[slot] = slots_[(slot + 1) & mask] == kEmptySlot ? kEmptySlot : kErasedSlot;
  if (slots_[slot] == kEmptySlot) --used_;
  --count_;
  // Hands the room back after most of the set went, as when a big tree stops being watched.
  if (slots_.size() > 64 && count_ * 16 < slots_.size()) {
    // 128 slots with 7 nodes left shrink to 32; with 8 left they stay.
    std::size_t slots = 16;
    while (slots < count_ * 4) slots *= 2;
    resize(slots);
  }
}

// Both sets hash through `this`, so they belong to the object at this address.
WatchedFolders::WatchedFolders()
    : nodes_(1),
      children_([this](uint32_t node) { return childHash(node); }),
      watches_([this](uint32_t node) { return wdHash(nodes_[node].wd); }) {}

std::size_t WatchedFolders::childHash(uint32_t node) const {
  return combinedHash(nodes_[node].parent, nameOf(node));
}

bool WatchedFolders::holds(int wd) const { return nodeOfWatch(wd) != kNone; }

uint32_t WatchedFolders::child(uint32_t parent, std::string_view name) const {
  return children_.find(combinedHash(parent, name), [&](uint32_t node) {
    return nodes_[node].parent == parent && nameOf(node) == name;
  });
}

// "/" has no components and gives the root. "." and ".." are looked up like ordinary names.
uint32_t WatchedFolders::findNode(std::string_view path) const {
  if (path.empty() || path.front() != '/') return kNone;
  uint32_t node = kRoot;
  std::size_t offset = 0;
  for (std::string_view name = nextComponent(path, offset); !name.empty();
       name = nextComponent(path, offset)) {
    node = child(node, name);
    if (node == kNone) return kNone;
  }
  return node;
}

uint32_t WatchedFolders::addChild(uint32_t parent, std::string_view name) {
  uint32_t node;
  if (!freeNodes_.empty()) {
    node = freeNodes_.back();
    freeNodes_.pop_back();
  } else {
    node = static_cast<uint32_t>(nodes_.size());
    nodes_.emplace_back();
  }
  // Taken only after emplace_back(), which can move the whole vector.
  Node& made = nodes_[node];
  made.wd = kUnwatched;
  made.firstChild = kNone;
  attach(node, parent, name);
  return node;
}

// Folders made on the way carry no watch. The caller must put a watch or a child on the last node,
// or the chain stays behind unpruned.
uint32_t WatchedFolders::makeNode(std::string_view path) {
  uint32_t node = kRoot;
  std::size_t offset = 0;
  for (std::string_view name = nextComponent(path, offset); !name.empty();
       name = nextComponent(path, offset)) {
    const uint32_t next = child(node, name);
    node = next != kNone ? next : addChild(node, name);
  }
  return node;
}

void WatchedFolders::attach(uint32_t node, uint32_t parent, std::string_view name) {
  // A node that moves under its old name keeps its stored bytes; otherwise the old ones only count
  // as wasted until the next compaction.
  if (nameOf(node) != name) {
    wastedNameBytes_ += nodes_[node].nameLength;
    // `name` may lie in `names_` itself, which the append can move.
    const std::string copy(name);
    nodes_[node].nameOffset = static_cast<uint32_t>(names_.size());
    nodes_[node].nameLength = static_cast<uint32_t>(copy.size());
    names_.append(copy);
  }
  Node& held = nodes_[node];
  held.parent = parent;
  held.nextSibling = nodes_[parent].firstChild;
  nodes_[parent].firstChild = node;
  // Inserted last, because the hash reads the parent and name set above.
  children_.insert(node);
}

void WatchedFolders::detach(uint32_t node) {
  // Erased first, while parent and name still lead to its slot. Its children stay in the set,
  // being keyed by this node's index and not by its path.
  children_.erase(node);
  const uint32_t parent = nodes_[node].parent;
  // `link` points at the index that leads to the node, so a first child needs no case of its own.
  uint32_t* link = &nodes_[parent].firstChild;
  while (*link != node) link = &nodes_[*link].nextSibling;
  *link = nodes_[node].nextSibling;
  nodes_[node].parent = kNone;
  nodes_[node].nextSibling = kNone;
}

// The node must have left both sets already, since the reset wipes the fields they hash.
void WatchedFolders::freeNode(uint32_t node) {
  Node& held = nodes_[node];
  wastedNameBytes_ += held.nameLength;
  held = Node();
  freeNodes_.push_back(node);
}

void WatchedFolders::compactNamesIfWasteful() {
  // Of 10000 bytes, 4500 wasted are left alone and 5000 are compacted. The bytes move, so views
  // into `names_` end here; the sets stay valid because the names' contents do not change.
  if (wastedNameBytes_ < 4096 || wastedNameBytes_ * 2 < names_.size()) return;
  std::string kept;
  kept.reserve(names_.size() - wastedNameBytes_);
  for (Node& node : nodes_) {
    const std::string_view name = std::string_view(names_).substr(node.nameOffset, node.nameLength);
    node.nameOffset = static_cast<uint32_t>(kept.size());
    kept.append(name);
  }
  names_ = std::move(kept);
  wastedNameBytes_ = 0;
}

// Climbs until a node has a reason to stay. Forgetting /a/b/c when only /a is also watched frees
// c, then b, and stops at a.
void WatchedFolders::pruneFrom(uint32_t node) {
  while (node != kRoot && node != kNone && nodes_[node].wd == kUnwatched &&
         nodes_[node].firstChild == kNone) {
    const uint32_t parent = nodes_[node].parent;
    detach(node);
    freeNode(node);
    node = parent;
  }
}

void WatchedFolders::setWatch(uint32_t node, int wd) {
  // Set before the insert, which hashes it; clearWatch() goes the other way round for the same
  // reason.
  nodes_[node].wd = wd;
  watches_.insert(node);
  ++watchCount_;
}

void WatchedFolders::clearWatch(uint32_t node) {
  watches_.erase(node);
  nodes_[node].wd = kUnwatched;
  --watchCount_;
}

std::string WatchedFolders::pathOfNode(uint32_t node) const {
  if (node == kRoot) return "/";
  std::vector<uint32_t> chain;
  for (uint32_t at = node; at != kRoot; at = nodes_[at].parent) chain.push_back(at);
  std::string path;
  for (auto at = chain.rbegin(); at != chain.rend(); ++at) {
    path.push_back('/');
    path.append(nameOf(*at));
  }
  return path;
}

std::optional<int> WatchedFolders::find(std::string_view path) const {
  const uint32_t node = findNode(path);
  // A folder may be in the tree merely as a step towards a watched one.
  if (node == kNone || nodes_[node].wd == kUnwatched) return std::nullopt;
  return nodes_[node].wd;
}

std::optional<std::string> WatchedFolders::pathOf(int wd) const {
  const uint32_t node = nodeOfWatch(wd);
  if (node == kNone) return std::nullopt;
  return pathOfNode(node);
}

uint32_t WatchedFolders::nodeOfWatch(int wd) const {
  return watches_.find(wdHash(wd), [&](uint32_t at) { return nodes_[at].wd == wd; });
}

// Keeps one path per descriptor and one descriptor per path. If 5 stood for /a and 7 is now
// remembered there, 5 is returned as displaced.
std::optional<int> WatchedFolders::remember(int wd, std::string_view path) {
  if (path.empty() || path.front() != '/') return std::nullopt;
  if (const uint32_t known = nodeOfWatch(wd); known != kNone) {
    if (known == findNode(path)) return std::nullopt;
    // Comes before makeNode(), as pruning here could free nodes of the new path that have no watch
    // yet.
    forget(wd);  // the same folder, now reached under another path
  }
  const uint32_t node = makeNode(path);
  std::optional<int> displaced;
  if (nodes_[node].wd != kUnwatched) {
    displaced = nodes_[node].wd;
    clearWatch(node);
  }
  setWatch(node, wd);
  return displaced;
}

void WatchedFolders::forget(int wd) {
  const uint32_t node = nodeOfWatch(wd);
  if (node == kNone) return;
  clearWatch(node);
  pruneFrom(node);
  compactNamesIfWasteful();
}

std::vector<int> WatchedFolders::dropSubtree(std::string_view path) {
  std::vector<int> dropped;
  const uint32_t top = findNode(path);
  if (top == kNone) return dropped;
  std::vector<uint32_t> pending{top};
  std::vector<uint32_t> visited;
  while (!pending.empty()) {
    const uint32_t node = pending.back();
    pending.pop_back();
    visited.push_back(node);
    if (nodes_[node].wd != kUnwatched) {
      dropped.push_back(nodes_[node].wd);
      clearWatch(node);
    }
    for (uint32_t at = nodes_[node].firstChild; at != kNone; at = nodes_[at].nextSibling) {
      pending.push_back(at);
    }
  }
  if (top == kRoot) {
    // The root node stays, for the paths recorded from now on.
    for (uint32_t node : visited) {
      if (node != kRoot) children_.erase(node);
    }
    // Freed only once all have left `children_`: an erase may resize the set, which hashes the
    // remaining nodes from their fields.
    for (uint32_t node : visited) {
      if (node != kRoot) freeNode(node);
    }
    nodes_[kRoot].firstChild = kNone;
    compactNamesIfWasteful();
    return dropped;
  }
  // Read now because detach() clears it, and pruning starts from it at the end.
  const uint32_t parent = nodes_[top].parent;
  detach(top);
  for (uint32_t node : visited) {
    if (node != top) children_.erase(node);
  }
  for (uint32_t node : visited) freeNode(node);
  pruneFrom(parent);
  compactNamesIfWasteful();
  return dropped;
}

// `moving` must be detached already. Where both nodes have a watch, the moving one wins and the
// target's goes to `displaced`; `targetDisplaced` tells whether that happened to the top folder
// itself.
void WatchedFolders::mergeInto(uint32_t moving, uint32_t target, Moved& moved, bool isTop) {
  if (nodes_[moving].wd != kUnwatched) {
    if (nodes_[target].wd != kUnwatched) {
      moved.displaced.push_back(nodes_[target].wd);
      moved.targetDisplaced = moved.targetDisplaced || isTop;
      clearWatch(target);
    }
    const int wd = nodes_[moving].wd;
    clearWatch(moving);
    setWatch(target, wd);
  }
  // What is below `moving` joins what is below `target`, each name that meets one there merged
  // in turn.
  std::vector<uint32_t> kids;
  // Collected first, since detaching and attaching rewrite the sibling links this loop follows.
  for (uint32_t at = nodes_[moving].firstChild; at != kNone; at = nodes_[at].nextSibling) {
    kids.push_back(at);
  }
  for (uint32_t kid : kids) {
    const std::string name(nameOf(kid));
    detach(kid);
    const uint32_t meeting = child(target, name);
    if (meeting == kNone) {
      attach(kid, target, name);
    } else {
      mergeInto(kid, meeting, moved, false);
    }
  }
  freeNode(moving);
}

WatchedFolders::Moved WatchedFolders::move(std::string_view from, std::string_view to) {
  Moved moved;
  const uint32_t node = findNode(from);
  if (node == kNone || node == kRoot) return moved;
  const auto [toFolder, toName] = splitLast(to);
  if (toName.empty() || toFolder.empty()) return moved;
  const uint32_t oldParent = nodes_[node].parent;
  // Detached before the target is looked up, so a move onto its own path does not meet itself and
  // simply attaches the node again.
  detach(node);
  const uint32_t newParent = makeNode(toFolder);
  const uint32_t target = child(newParent, toName);
  if (target == kNone) {
    attach(node, newParent, toName);
  } else {
    mergeInto(node, target, moved, true);
  }
  // Pruned only after the attach: in a move from /a/x to /a/y, /a may have no child in between and
  // would be freed too early.
  pruneFrom(oldParent);
  if (target != kNone) pruneFrom(target);
  compactNamesIfWasteful();
  return moved;
}

void WatchedFolders::swap(std::string_view a, std::string_view b) {
  const uint32_t nodeA = findNode(a);
  const uint32_t nodeB = findNode(b);
  if (nodeA == kNone || nodeB == kNone || nodeA == kRoot || nodeB == kRoot || nodeA == nodeB) {
    return;
  }
  const uint32_t parentA = nodes_[nodeA].parent;
  const uint32_t parentB = nodes_[nodeB].parent;
  // Copies, because the first attach may append to `names_` and move the bytes a view would point
  // at.
  const std::string nameA(nameOf(nodeA));
  const std::string nameB(nameOf(nodeB));
  detach(nodeA);
  detach(nodeB);
  attach(nodeA, parentB, nameB);
  attach(nodeB, parentA, nameA);
}

// `visit` gets the one string that the walk keeps rewriting, so a visitor must copy what it keeps.
// It must not change the folders, as `pending` holds node indices.
void WatchedFolders::forEach(
    const std::function<void(const std::string& path, int wd)>& visit) const {
  // Depth first with the path kept as it goes: each path is built once, from its parent's.
  struct Step {
    uint32_t node;
    std::size_t length;  // of the parent's path, "" for the root's
  };
  std::string path(1, '/');
  if (nodes_[kRoot].wd != kUnwatched) visit(path, nodes_[kRoot].wd);
  std::vector<Step> pending;
  for (uint32_t at = nodes_[kRoot].firstChild; at != kNone; at = nodes_[at].nextSibling) {
    // Length 0 cuts the root's "/" away, so that its child becomes "/a" and not "//a".
    pending.push_back({at, 0});
  }
  while (!pending.empty()) {
    const Step step = pending.back();
    pending.pop_back();
    // Cuts back to the parent's path: after "/a/b", its sibling c has length 2, which leaves "/a"
    // and makes "/a/c".
    path.resize(step.length);
    path.push_back('/');
    path.append(nameOf(step.node));
    if (nodes_[step.node].wd != kUnwatched) visit(path, nodes_[step.node].wd);
    for (uint32_t at = nodes_[step.node].firstChild; at != kNone; at = nodes_[at].nextSibling) {
      pending.push_back({at, path.size()});
    }
  }
}

}  // namespace vantle::platform
