#pragma once
// The checks the editor window makes before a page that needs the graphics
// card opens, with their prompts: OpenGL before the editor page, OpenGL and
// then a GPU device before live mode. A failed check has shown its prompt
// (modal, without parent) when it returns false; the window then keeps its
// current page and starts no GL view.

bool checkOpenGLVersion();
bool checkCudaDevice();
