#ifndef TABFUNC_OPERATIONS_COMBINE_H_
#define TABFUNC_OPERATIONS_COMBINE_H_

#include <string>

#include "table/func.h"

/// own + other and own * other over their common range, aligned on the
/// first abscissa of the later table and paired by position. No table when
/// no point of the searched operand has the whole-number start exactly, or
/// either operand has no points. When the pairing would run past either
/// operand, the result keeps the pairable leading points, its b becomes its
/// last abscissa and *why says it was cut short. *why may be null.
func add_tables(const func& own, const func& other, std::string* why);
func multiply_tables(const func& own, const func& other, std::string* why);

#endif  // TABFUNC_OPERATIONS_COMBINE_H_
