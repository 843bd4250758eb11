#pragma once

// CPropertyList: the entries behind CParse, in the order their keys were first
// added, each key present once. Keys compare exactly and case-sensitively
// (_mbscmp), so "Version" and "VERSION" are two keys; the empty key is a key.
// The list owns copies of every key and value; nothing outside holds a reference
// into it except through the const iterators, which the next change invalidates.
// An index finds a key without walking the list, so a list of n entries (a package
// of many files) is filled and read in n steps rather than n².

#include <list>
#include <string_view>
#include <unordered_map>

#include "platform/text/String.h"

struct st_PropertyNode {
  CString key;
  CString value;
};

class BRISVANE_API CPropertyList {
 public:
  using const_iterator = std::list<st_PropertyNode>::const_iterator;

  CPropertyList() = default;
  CPropertyList(const CPropertyList& other);
  CPropertyList(CPropertyList&&) noexcept = default;
  CPropertyList& operator=(const CPropertyList& other);
  CPropertyList& operator=(CPropertyList&&) noexcept = default;
  virtual ~CPropertyList();

  [[nodiscard]] long GetCount() const noexcept;
  [[nodiscard]] const_iterator begin() const noexcept;
  [[nodiscard]] const_iterator end() const noexcept;

 protected:
  // The entry with exactly this key, or null.
  [[nodiscard]] st_PropertyNode* FindNode(const CString& key) noexcept;
  [[nodiscard]] const st_PropertyNode* FindNode(const CString& key) const noexcept;
  // Appends at the end; the caller has made sure the key is new.
  void AppendNode(const CString& key, const CString& value);
  // Removes the entry with this key; nothing happens when there is none.
  void RemoveNode(const CString& key) noexcept;
  void RemoveAll() noexcept;

 private:
  using Nodes = std::list<st_PropertyNode>;

  void Reindex();

  Nodes m_nodes;
  // Each entry by its key as the comparison sees it (up to its first NUL), viewing
  // the key stored in the entry: list nodes never move and keys never change.
  std::unordered_map<std::string_view, Nodes::iterator> m_index;
};
