// A compiler for the part of ActionScript 1/2 that the reader movie is written
// in, into AVM1 actions through the Emitter.
//
// Statements: var, function declarations (hoisted to the top of their body),
// expression statements, if/else, while, for, return, break, continue and
// blocks; every statement ends with ';' except blocks, if, while, for and
// function declarations. Expressions: assignments (= += -= *= /= %= |= &=),
// ?:, || &&, the bitwise, equality, relational, shift and arithmetic
// operators, ! - + typeof delete, ++ and -- (prefix and postfix), member and
// index access, calls, new, function expressions, object and array literals,
// numbers, strings, true, false, null, undefined and this. trace(x),
// getTimer(), getURL(url, window) and fscommand(command, arguments) compile
// to their actions.
#pragma once

#include <string>

#include "siblings/avm1/emitter.h"

namespace avm1 {

// Compiles a whole program into the emitter; false with "line N: reason"
// when the source does not parse.
bool Compile(const std::string& source, Emitter* emitter, std::string* error);

}  // namespace avm1
