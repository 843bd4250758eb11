/*
 * Keeps the entries in a linked list and finds them by a linear scan from the front. Lookup and
 * removal share one search; appending does none, so keys stay unique only because callers look
 * first, as CParse::SetProperty does, or copy from a list that is already unique.
 */
#include "parse/PropertyList.h"

#include <algorithm>

namespace {

// The entry with exactly this key, in a const or a mutable list.
template <typename Nodes>
auto locate(Nodes& nodes, const CString& key) noexcept {
  return std::find_if(nodes.begin(), nodes.end(), [&key](const st_PropertyNode& node) { return node.key == key; });
}

}  // namespace

CPropertyList::~CPropertyList() = default;

long CPropertyList::GetCount() const noexcept { return static_cast<long>(m_nodes.size()); }

CPropertyList::const_iterator CPropertyList::begin() const noexcept { return m_nodes.begin(); }

CPropertyList::const_iterator CPropertyList::end() const noexcept { return m_nodes.end(); }

st_PropertyNode* CPropertyList::FindNode(const CString& key) noexcept {
  const auto found = locate(m_nodes, key);
  // The pointer survives changes to other entries, since std::list nodes do not move; removing
  // this entry ends it.
  return found != m_nodes.end() ? &*found : nullptr;
}

const st_PropertyNode* CPropertyList::FindNode(const CString& key) const noexcept {
  const auto found = locate(m_nodes, key);
  return found != m_nodes.end() ? &*found : nullptr;
}

void CPropertyList::AppendNode(const CString& key, const CString& value) { m_nodes.push_back({key, value}); }

void CPropertyList::RemoveNode(const CString& key) noexcept {
  const auto found = locate(m_nodes, key);
  if (found != m_nodes.end()) m_nodes.erase(found);
}

void CPropertyList::RemoveAll() noexcept { m_nodes.clear(); }
