// The built replay page (replay_page/, bundled by the build into one HTML
// file), included byte for byte so that the program needs no file of the
// build tree when it runs. REPLAY_PAGE_FILE names the built file.
// nanoquad_replay_page: its bytes; nanoquad_replay_page_size: their count,
// 64 bits.
  .section .rodata
  .global nanoquad_replay_page
  .global nanoquad_replay_page_size
  .type nanoquad_replay_page, %object
  .type nanoquad_replay_page_size, %object
  .balign 8
nanoquad_replay_page_size:
  .quad page_end - nanoquad_replay_page
  .size nanoquad_replay_page_size, 8
nanoquad_replay_page:
  .incbin REPLAY_PAGE_FILE
page_end:
  .size nanoquad_replay_page, page_end - nanoquad_replay_page
// No executable stack.
  .section .note.GNU-stack, "", %progbits
