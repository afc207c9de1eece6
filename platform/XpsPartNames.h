// Part names of XPS packages: how a reference inside a part names another part, and how names
// compare (part names ignore letter case).
#pragma once

#include <optional>
#include <string>
#include <string_view>

// The name in lower case (ASCII letters only).
std::string LowerPartName(std::string_view name);

// The part a reference inside `base` names ("/a/b.fpage"): an absolute path, or one relative to
// the folder of base. Fragment and query are dropped. Nothing when it leaves the package or
// names something outside it (a URI with a scheme).
std::optional<std::string> ResolvePartReference(std::string_view base, std::string_view reference);
