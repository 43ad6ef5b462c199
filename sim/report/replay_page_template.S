// The built replay page (replay_page/, bundled by the build into one HTML
// file), included byte for byte so that the program needs no file of the
// build tree when it runs. REPLAY_PAGE_FILE names the built file.
  .section .rodata
  .global nanoquad_replay_page_start
  .global nanoquad_replay_page_end
  .type nanoquad_replay_page_start, %object
  .type nanoquad_replay_page_end, %object
nanoquad_replay_page_start:
  .incbin REPLAY_PAGE_FILE
nanoquad_replay_page_end:
  .byte 0
  .size nanoquad_replay_page_start, nanoquad_replay_page_end - nanoquad_replay_page_start
// No executable stack.
  .section .note.GNU-stack, "", %progbits
