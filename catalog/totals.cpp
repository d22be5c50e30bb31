/*
 * Folds each listed archive into the totals; oldest and newest start at opposite extremes, so the
 * first sets both.
 */
#include "catalog/totals.h"

namespace korvo {

void addToTotals(RunTotals& totals, const dos::DirEntry& entry) {
  ++totals.archiveCount;
  if (entry.time < totals.oldest) totals.oldest = entry.time;
  if (entry.time > totals.newest) totals.newest = entry.time;
  totals.totalBytes += entry.size;
}

}  // namespace korvo
