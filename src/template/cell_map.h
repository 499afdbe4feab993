// The template as data: every cell of the playfield image that the game
// reads, with its name, rectangle and region, as one JSON document for
// scripts and editors (the guide's "The template as data" describes it).
#pragma once

#include <string>

// The document, from the one cell table and the region table, ending with
// a line feed.
std::string cell_map_json();
