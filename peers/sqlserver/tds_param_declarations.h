#pragma once
// The parameter declaration text of sp_prepexec / sp_executesql / sp_prepare:
// "@P1 NVARCHAR(6),@P2 INT,@P3 DECIMAL(10,2) OUTPUT".
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine.h"

namespace emu {

struct ParamDeclaration {
  std::string name;      // with its '@'
  std::string typeText;  // as written, e.g. "NVARCHAR(6)"
  ColumnType type;
};

// Nothing when the text is not a declaration list (the caller reports the syntax error).
std::optional<std::vector<ParamDeclaration>> ParseParamDeclarations(std::string_view text);

// "int", "nvarchar(max)", "decimal(10,2)", ... Nothing for an unknown type name.
std::optional<ColumnType> ParseTypeName(std::string_view text);

// The declaration form of a type: "nvarchar(6)", "decimal(10,2)", "varbinary(max)".
std::string TypeText(const ColumnType& type);

}  // namespace emu
