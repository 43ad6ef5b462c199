/* Memory layout of the firmware image on the GD32F130 (32 KiB flash, 4 KiB RAM).
 *
 * Flash: the image takes the first 31 pages. The last page, 0x08007C00 to
 * 0x08007FFF, holds the calibration record and is never part of the image.
 * RAM: initialised globals, then zeroed globals, then free space, and a fixed
 * 1024-byte stack at the top. There is no heap: nothing may call malloc. */

ENTRY(Reset_Handler)

MEMORY
{
  FLASH (rx)  : ORIGIN = 0x08000000, LENGTH = 31K
  RAM   (rwx) : ORIGIN = 0x20000000, LENGTH = 4K
}

_calibration_page = 0x08007C00;
_stack_size = 1024;
_stack_top = ORIGIN(RAM) + LENGTH(RAM);
_stack_bottom = _stack_top - _stack_size;

SECTIONS
{
  /* The core reads the initial stack pointer and the reset vector from the
   * first two words of flash. */
  .isr_vector ORIGIN(FLASH) :
  {
    KEEP(*(.isr_vector))
  } > FLASH

  .text :
  {
    *(.text .text.* .gnu.linkonce.t.*)
    *(.glue_7 .glue_7t .vfp11_veneer .v4_bx)
  } > FLASH

  .rodata : ALIGN(4)
  {
    *(.rodata .rodata.* .gnu.linkonce.r.*)
  } > FLASH

  /* Static constructors, run by the reset handler before main. */
  .init_array : ALIGN(4)
  {
    __init_array_start = .;
    KEEP(*(.preinit_array))
    KEEP(*(SORT_BY_INIT_PRIORITY(.init_array.*)))
    KEEP(*(.init_array))
    __init_array_end = .;
  } > FLASH

  /* Initialised globals: run in RAM, their initial values stored in flash
   * right after the code and copied by the reset handler. */
  .data : ALIGN(4)
  {
    _sdata = .;
    *(.data .data.* .gnu.linkonce.d.*)
    . = ALIGN(4);
    _edata = .;
  } > RAM AT > FLASH
  _sidata = LOADADDR(.data);
  _image_end = _sidata + SIZEOF(.data);

  /* Zeroed globals, cleared by the reset handler. */
  .bss (NOLOAD) : ALIGN(4)
  {
    _sbss = .;
    *(.bss .bss.* .gnu.linkonce.b.*)
    *(COMMON)
    . = ALIGN(4);
    _ebss = .;
  } > RAM

  /* The firmware never unwinds and never exits: unwind tables and
   * destructor lists that a library object may carry are dropped. */
  /DISCARD/ :
  {
    *(.ARM.exidx .ARM.exidx.* .gnu.linkonce.armexidx.*)
    *(.ARM.extab .ARM.extab.* .gnu.linkonce.armextab.*)
    *(.fini_array .fini_array.*)
  }

  /* Debug information and notes: not loaded. */
  .ARM.attributes 0 : { KEEP(*(.ARM.attributes)) }
  .comment 0 : { *(.comment) }
}

ASSERT(_image_end <= _calibration_page,
       "the firmware image reaches into the calibration page at 0x08007C00")
ASSERT(_ebss <= _stack_bottom,
       "globals (.data + .bss) overlap the 1024-byte stack at the top of RAM")
/* newlib allocates through _malloc_r (malloc, calloc, operator new, stdio
 * buffers, the re-entrant rand state) and grows the heap with _sbrk. */
ASSERT(!DEFINED(malloc) && !DEFINED(_malloc_r) && !DEFINED(_sbrk) && !DEFINED(_sbrk_r) && !DEFINED(end),
       "the heap is linked in (malloc or _sbrk): the firmware has no heap; firmware.map, section 'Archive member included', names the object that asked for it")
