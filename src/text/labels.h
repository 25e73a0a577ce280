// Text labels: texts that stay on screen by themselves, drawn every frame
// from numbered slots, whole or revealed a few letters at a time.
//
// State: label_table, MAX_LABELS slots for the whole run; screens fill the
// slots they need and empty the table with clear_labels when they close.
//
// Operations that return a status return 0; callers do not read it.
#pragma once

#include <cstdint>
#include <string>

// Label slots in label_table.
constexpr int MAX_LABELS = 100;

// Label alignments: from the left edge x, or centred on x.
constexpr int32_t ALIGN_LEFT = 0;
constexpr int32_t ALIGN_CENTRE = 1;

// The reveal step of a label shown whole from its first frame.
constexpr int32_t SHOW_AT_ONCE = 0;

// One text on screen and how far its reveal has come.
struct Label {
    bool active;          // drawn and advanced every frame
    int32_t alignment;    // ALIGN_LEFT: from the left edge x; ALIGN_CENTRE: centred on x; else not drawn
    int32_t font;         // font slot
    int32_t reveal_step;  // SHOW_AT_ONCE; k >= 1: k chars a frame; -k: one char every k + 1 frames
    int32_t delay;        // while negative the reveal waits, counting up once a frame
    uint32_t shown;       // characters revealed, 0 .. text length
    int32_t wrap_x;       // word-wrap limit for ALIGN_LEFT; NO_WRAP for none
    int32_t x;            // pixels: left edge or centre
    int32_t y;            // pixels: top of the first line
    std::string text;     // may hold inline codes
};

extern Label label_table[MAX_LABELS];  // by slot; drawn lowest first by draw_labels

// Fills `slot` with a label (see Label for the fields); a slot outside the
// table is ignored.
int set_label(int slot, int x, int y, const std::string &text, int font, int wrap_x, int alignment,
              int reveal_step);
// Makes every slot inactive.
int clear_labels();
// Advances every active label's reveal by one frame and draws it.
void draw_labels();
