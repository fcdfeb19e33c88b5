// The swf device: a drawing device (gfxdevice) that writes one SWF movie.
//
// gfxdevice_swf_init fills a device record; drawing operations go through the
// record's slots; `finish` returns a gfxresult that saves the movie
// (`save`, 0 written, -1 failed), answers questions about it (`get`) and frees
// it (`destroy`). finish leaves the device record zeroed; fill it again for
// the next movie.
#ifndef LEAFWRIGHT_SWFWRITER_DEVICE_SWF_DEVICE_H
#define LEAFWRIGHT_SWFWRITER_DEVICE_SWF_DEVICE_H

#include "swfwriter/gfx/gfx_device.h"

// Fills `dev` as the swf device with a new movie.
void gfxdevice_swf_init(gfxdevice *dev);

// ID and depth overflows are logged once per process; this forgets that they
// were (for tests).
void swf_reset_overflow_report(void);

// Link targets that begin with this prefix are internal commands, not URLs:
// "call:<function>[:<argument>]" calls a script function, any other text is
// shown as a subtitle while the pointer is over the link. Braces cannot stand
// in a host name, so no real URL begins like this.
#define SWF_SCRIPTLINK_PREFIX "http://{lwcmd}:"

#endif
