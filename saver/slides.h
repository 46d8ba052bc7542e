// The slideshow drawn into one window: each slide is composed off screen
// (the picture scaled onto the background, its caption below it) and shown
// whole, by a cut or a fade, so the window never flickers.
#pragma once

#include <windows.h>

// Sets the show up for a window whose client area is `width` x `height`:
// its buffers, fonts and play order, and composes the first slide. In a
// preview (`preview` 1) pictures shown at their own size shrink with the
// window, so that it looks like the screen would. Returns 0 when the
// buffers cannot be had; the show then paints only its background.
int StartShow(HWND window, int width, int height, int preview);

// Composes the slide after the one shown, decoding its picture, unless that
// is done or a fade is running: called while a slide stands, so that the
// move to the next costs no decoding. Only the shown and the next slide are
// ever held, and no decoded picture outlives its composing.
void PrepareNext();

// Starts the move to the next slide, composing it first unless PrepareNext
// did: at once for a cut, or in steps of FadeStep for a fade. Returns 1
// when FadeStep is to be called every FADE_STEP_MS until it returns 0.
int NextSlide(HWND window);
int FadeStep(HWND window);
const UINT FADE_STEP_MS = 40;

// With pan and zoom, draws the shown slide where its move has got to, and
// the fade's step while one runs; called every FRAME_MS. Returns 1 when a
// fade has just ended, so the next slide may be prepared.
int MotionFrame(HWND window);
const UINT FRAME_MS = 10;

// Copies what the show has composed to the window's DC, with the clock
// over it when there is one.
void PaintShow(HDC dc);

// With a clock, called every CLOCK_CHECK_MS: draws the shown frame again
// once the clock's text or place has changed, and does nothing otherwise.
void ClockTick(HWND window);
const UINT CLOCK_CHECK_MS = 1000;

// Frees what StartShow took.
void EndShow();
