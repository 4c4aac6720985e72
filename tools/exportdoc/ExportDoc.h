// The export reference, docs/exports.md, written from the library's own
// tables: the export table (qkRN.def: names and ordinals), the forwarding
// table, the registration, query and member rows, and the header's records
// and sizes. What no table of the library holds (what each export leaves in
// the caller's record for each outcome) is in one table of ExportDoc.cpp,
// keyed by export name; a row missing there, or one for an export the
// library does not have, stops the generator.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "qkRN/ExportRows.h"
#include "qkRN/Forwarding.h"

namespace qkdoc {

// The tables the reference is written from. LibraryTables() gives the
// library's own; a test hands in modified copies.
struct Tables {
  const qk::ForwardRow* forward = nullptr;
  std::size_t forwardCount = 0;
  const qk::QueryRow* queries = nullptr;
  std::size_t queryCount = 0;
  qk::SendRow registration{};
  qk::MemberRow member{};
  std::string defText;  // the library's .def: "Name = Name@n @ordinal" lines
};

// The library's tables, with the text of its .def file.
Tables LibraryTables(const std::string& defText);

// docs/exports.md from the tables. False, with the reason in *error, when
// the tables and the generator's own table do not match (an export without
// a row, a row without an export, a record size that is not the header's).
bool WriteReference(const Tables& tables, std::string* out, std::string* error);

// The exports that the generator's own table describes, in its order.
std::vector<std::string> DescribedExports();

// One export of the .def: its name, stdcall name and ordinal.
struct DefExport {
  std::string name;
  std::string symbol;
  int ordinal = 0;
};
// The exports of a .def text, in ordinal order. False, with the line in
// *error, for an EXPORTS line that does not read as one.
bool ParseDef(const std::string& defText, std::vector<DefExport>* exports, std::string* error);

}  // namespace qkdoc
