/*
 * Checks a fresh element's defaults and, through elements that log their name when destroyed, that
 * a list frees what it owns in a fixed order.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "editor/unElements.h"

TEST(Elements, NewElementHasTheDocumentedDefaults) {
  TElement e;
  EXPECT_EQ(e.Line, 0);
  EXPECT_EQ(e.Column, 0);
  EXPECT_EQ(e.Kind, ekNone);
  EXPECT_EQ(e.Scope, esNone);
  EXPECT_FALSE(e.IsRegister);
  EXPECT_TRUE(e.Name.empty() && e.TypeText.empty() && e.ParamText.empty());
  EXPECT_TRUE(e.Children.Empty() && e.References.Empty());
  e.Text() = ": byte";
  EXPECT_EQ(e.TypeText, ": byte");
}

namespace {
struct TLoggedElement : TElement {
  TLoggedElement(std::vector<std::string> &log, std::string name) : Log(log) { Name = std::move(name); }
  ~TLoggedElement() override { Log.push_back(Name); }
  std::vector<std::string> &Log;
};
}  // namespace

TEST(Elements, ListOwnsItsElementsAndFreesThemLastFirst) {
  // Declared outside the block: the elements hold a reference to it and still write to it while
  // the list is destroyed.
  std::vector<std::string> log;
  {
    TElementList list;
    TElement *a = list.Add(std::make_unique<TLoggedElement>(log, "a"));
    list.Add(std::make_unique<TLoggedElement>(log, "b"));
    a->Children.Add(std::make_unique<TLoggedElement>(log, "a.child"));
    list.Add(std::make_unique<TLoggedElement>(log, "c"));
    list.Delete(1);
    EXPECT_EQ(log, std::vector<std::string>({"b"}));
    EXPECT_EQ(list.Count(), 2);
    EXPECT_EQ(list[1]->Name, "c");
    EXPECT_THROW(list.Delete(2), std::out_of_range);
  }
  // Last to first gives c, then a; a.child follows a because a derived destructor's body runs
  // before the base's Children member is destroyed.
  EXPECT_EQ(log, std::vector<std::string>({"b", "c", "a", "a.child"}));
}
