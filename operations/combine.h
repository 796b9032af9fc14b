#ifndef TABFUNC_OPERATIONS_COMBINE_H_
#define TABFUNC_OPERATIONS_COMBINE_H_

#include <cstddef>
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

/// The same, asking `monitor` (null allowed) between pieces of the grid and
/// of the values; a stop gives no table and "interrupted".
func add_tables(const func& own, const func& other, std::string* why,
                work_monitor* monitor);
func multiply_tables(const func& own, const func& other, std::string* why,
                     work_monitor* monitor);

/// The same on the threads of `pool`, the values computed in pieces of
/// `piece` points; the result does not depend on either.
func add_tables(const func& own, const func& other, std::string* why,
                const thread_pool& pool, std::size_t piece,
                work_monitor* monitor = nullptr);
func multiply_tables(const func& own, const func& other, std::string* why,
                     const thread_pool& pool, std::size_t piece,
                     work_monitor* monitor = nullptr);

#endif  // TABFUNC_OPERATIONS_COMBINE_H_
