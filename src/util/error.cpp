/*
 * Implements Error as a shared, immutable node. New and Wrap make fresh nodes, Wrap linking the
 * cause's node, and List flattens its members into one node whose message is built once. is()
 * compares node identity along the cause chain and through list members.
 */
#include "util/error.h"

#include <cstdio>

namespace util {

struct Error::Node {
  std::string message;
  std::shared_ptr<const Node> cause;
  std::vector<Error> members;
  bool list = false;
};

namespace {
// Static empties let the accessors return references even for success, which has no node.
const std::string kEmpty;
const std::vector<Error> kNoMembers;

std::string ListText(const std::vector<Error>& members) {
  // A single member gets the singular heading; two members give "2 errors occurred:\n\t* a\n\t*
  // b\n\n".
  if (members.size() == 1) return "1 error occurred:\n\t* " + members[0].message() + "\n\n";
  std::string joined;
  for (size_t i = 0; i < members.size(); ++i) {
    if (i) joined += "\n\t";
    joined += "* " + members[i].message();
  }
  return std::to_string(members.size()) + " errors occurred:\n\t" + joined + "\n\n";
}
}  // namespace

Error Error::New(std::string message) {
  auto n = std::make_shared<Node>();
  n->message = std::move(message);
  return Error(std::move(n));
}

Error Error::Wrap(std::string message, Error cause) {
  auto n = std::make_shared<Node>();
  n->message = std::move(message);
  n->cause = std::move(cause.node_);
  return Error(std::move(n));
}

Error Error::List(std::vector<Error> members) {
  std::vector<Error> flat;
  for (auto& m : members) {
    if (!m) continue;
    if (m.isList()) {
      // Lists are only built here, so a nested list's members are already flat and one level of
      // unpacking suffices.
      for (const auto& inner : m.members()) flat.push_back(inner);
    } else {
      flat.push_back(std::move(m));
    }
  }
  if (flat.empty()) return Error();
  auto n = std::make_shared<Node>();
  n->list = true;
  n->message = ListText(flat);
  n->members = std::move(flat);
  return Error(std::move(n));
}

const std::string& Error::message() const { return node_ ? node_->message : kEmpty; }

Error Error::cause() const { return node_ ? Error(node_->cause) : Error(); }

const std::vector<Error>& Error::members() const { return node_ ? node_->members : kNoMembers; }

bool Error::isList() const { return node_ && node_->list; }

bool Error::is(const Error& target) const {
  // A success target matches only a success error.
  if (!target.node_) return !node_;
  for (const Node* n = node_.get(); n; n = n->cause.get()) {
    if (n == target.node_.get()) return true;
    for (const auto& m : n->members)
      if (m.is(target)) return true;
  }
  return false;
}

}  // namespace util
