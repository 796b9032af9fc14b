/*
 * Adds or multiplies two tables point by point. Each shorter overload fills in defaults and
 * forwards to a longer one, so every call, the operators' included, ends in combine_pointwise.
 * Sums and products differ only in the lambda handed to it; pairing and stopping are not decided
 * here.
 */
#include "operations/combine.h"

#include <cstddef>
#include <string>

#include "numeric/extended.h"
#include "operations/pointwise.h"
#include "threads/parallel_policy.h"
#include "threads/thread_pool.h"

func add_tables(const func& own, const func& other, std::string* why) {
  // Four arguments select the monitor overload: the pool one needs at least five, so the null
  // cannot be ambiguous.
  return add_tables(own, other, why, nullptr);
}

func multiply_tables(const func& own, const func& other, std::string* why) {
  return multiply_tables(own, other, why, nullptr);
}

func add_tables(const func& own, const func& other, std::string* why,
                work_monitor* monitor) {
  return add_tables(own, other, why, program_pool(),
                    parallel_policy::piece_items, monitor);
}

func multiply_tables(const func& own, const func& other, std::string* why,
                     work_monitor* monitor) {
  return multiply_tables(own, other, why, program_pool(),
                         parallel_policy::piece_items, monitor);
}

func add_tables(const func& own, const func& other, std::string* why,
                const thread_pool& pool, std::size_t piece,
                work_monitor* monitor) {
  return combine_pointwise(
      own, other, [](double l, double r) { return sum_to_double(l, r); }, why,
      pool, piece, monitor);
}

func multiply_tables(const func& own, const func& other, std::string* why,
                     const thread_pool& pool, std::size_t piece,
                     work_monitor* monitor) {
  return combine_pointwise(
      own, other, [](double l, double r) { return product_to_double(l, r); },
      why, pool, piece, monitor);
}

// The null why means a shortened or missing result comes back without its reason; call add_tables
// directly to get it.
func func::operator+(func& other) { return add_tables(*this, other, nullptr); }

func func::operator*(func& other) {
  return multiply_tables(*this, other, nullptr);
}
