// STUB: replaced by the text module.
#include "text/text_tables.h"
TextTable editor_texts;
int clear_texts(TextTable &) { return 0; }
int32_t find_text(const TextTable &, const std::string &) { return -1; }
std::string get_text(const TextTable &, const std::string &) { return ""; }
int32_t add_text(TextTable &, const std::string &, const std::string &) { return -1; }
int load_text_file(TextTable &, const std::string &) { return 0; }
