// Small XPS packages written part by part, for tests that need exactly the parts they give
// (the test package generator, XpsTestPackage.h, makes whole documents with tickets): pages of
// their own markup in one document, any further parts, and images made with cairo.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace XpsTest {

using Parts = std::vector<std::pair<std::string, std::string>>;

// A fixed page of that size (page units) holding `content`.
std::string PageOf(double width, double height, const std::string& content);
// A page filled to its edges: a rendering's bounding box then shows the page's extent.
std::string FilledPage(double width, double height);

// One document of these pages (/Documents/1/Pages/N.fpage), with the package's structure parts,
// and any further parts.
Parts OneDocument(const std::vector<std::string>& pages, const Parts& more = {});

// Writes the parts as a zip archive (entry names without a leading "/"); false when it cannot.
bool WriteParts(const std::string& path, const Parts& parts);

// A PNG image of that many pixels.
std::string SmallPng(int width, int height);

} // namespace XpsTest
