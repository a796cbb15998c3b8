/* The filter linked directly: its entry table is filled. */
#include <deckfilter/deckfilter.h>
#include <stdio.h>

int main(void) {
  FilterEntryTable table = {0};
  VwGetRtns(&table, 22);
  if (table.StreamOpen == NULL || table.AllocProc == NULL) return 1;
  puts("entry table filled");
  return 0;
}
