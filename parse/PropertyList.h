#pragma once

// CPropertyList: the entries behind CParse, in the order their keys were first
// added, each key present once. Keys compare exactly and case-sensitively
// (_mbscmp), so "Version" and "VERSION" are two keys; the empty key is a key.
// The list owns copies of every key and value; nothing outside holds a reference
// into it except through the const iterators, which the next change invalidates.

#include <list>

#include "platform/text/String.h"

struct st_PropertyNode {
  CString key;
  CString value;
};

class BRISVANE_API CPropertyList {
 public:
  using const_iterator = std::list<st_PropertyNode>::const_iterator;

  CPropertyList() = default;
  CPropertyList(const CPropertyList&) = default;
  CPropertyList(CPropertyList&&) noexcept = default;
  CPropertyList& operator=(const CPropertyList&) = default;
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
  std::list<st_PropertyNode> m_nodes;
};
