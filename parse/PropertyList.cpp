#include "parse/PropertyList.h"

#include <iterator>

namespace {

// The part of a key that _mbscmp compares: up to its first NUL.
std::string_view comparedPart(const CString& key) noexcept { return key.GetString(); }

}  // namespace

CPropertyList::CPropertyList(const CPropertyList& other) : m_nodes(other.m_nodes) { Reindex(); }

CPropertyList& CPropertyList::operator=(const CPropertyList& other) {
  if (this != &other) {
    m_nodes = other.m_nodes;
    Reindex();
  }
  return *this;
}

CPropertyList::~CPropertyList() = default;

long CPropertyList::GetCount() const noexcept { return static_cast<long>(m_nodes.size()); }

CPropertyList::const_iterator CPropertyList::begin() const noexcept { return m_nodes.begin(); }

CPropertyList::const_iterator CPropertyList::end() const noexcept { return m_nodes.end(); }

st_PropertyNode* CPropertyList::FindNode(const CString& key) noexcept {
  const auto found = m_index.find(comparedPart(key));
  return found != m_index.end() ? &*found->second : nullptr;
}

const st_PropertyNode* CPropertyList::FindNode(const CString& key) const noexcept {
  const auto found = m_index.find(comparedPart(key));
  return found != m_index.end() ? &*found->second : nullptr;
}

void CPropertyList::AppendNode(const CString& key, const CString& value) {
  m_nodes.push_back({key, value});
  const auto added = std::prev(m_nodes.end());
  try {
    m_index.emplace(comparedPart(added->key), added);
  } catch (...) {
    m_nodes.pop_back();
    throw;
  }
}

void CPropertyList::RemoveNode(const CString& key) noexcept {
  const auto found = m_index.find(comparedPart(key));
  if (found == m_index.end()) return;
  const auto node = found->second;
  m_index.erase(found);
  m_nodes.erase(node);
}

void CPropertyList::RemoveAll() noexcept {
  m_index.clear();
  m_nodes.clear();
}

void CPropertyList::Reindex() {
  m_index.clear();
  m_index.reserve(m_nodes.size());
  for (auto node = m_nodes.begin(); node != m_nodes.end(); ++node) {
    m_index.emplace(comparedPart(node->key), node);
  }
}
