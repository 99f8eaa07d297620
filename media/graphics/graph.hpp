// Graph handles and their image bodies (a memory image, or device texture
// tiles): creation, look-up, sharing and deletion, the size and validity
// queries, and the texture-size split.
#pragma once

#include <cstdint>

struct GRAPHREC;
struct GRAPHTEX;
struct IMGBUF;
struct PIXFMT;

// The handle of a new empty graph (no body yet: it must not be drawn before
// SetUpGraph). Ends the process when 32768 graphs exist or the record cannot
// be had.
int AllocGraphHandle();
// The graph's record, or null for a negative value, another kind, index bit
// 15 set, an empty slot or another check number.
GRAPHREC* GetGraphRecord(int graph);
// Gives the graph a body of the size: 0, or -1 after deleting the graph
// (logged). mipmaps -1: the default setting.
int SetUpGraph(int graph, int width, int height, int has_alpha, int paletted, int compressed, int mipmaps);
// An empty graph of the size (alpha from the settings), or -1.
int MakeGraphOfSize(int width, int height);
// A graph for the image's size and kind, no pixels transferred: its handle,
// or -1 before graphics start, when image and alpha image differ in size, or
// when set-up fails.
int MakeGraphForImage(const IMGBUF* image, const IMGBUF* alpha);
// Makes graph draw the rectangle of the source graph's body: 0 or -1.
int ShareGraphImage(int graph, int source, int x, int y, int width, int height);
// Deletes the graph, freeing the body with its last graph: 0, or -1 for a bad
// handle. The flag has no effect.
int DeleteGraphHandle(int graph, int flag = 0);
// Software bodies: the record cut to the view of the body's image, made
// again at the graph's place. Texture bodies: the record sized to one draw
// tile per tile the graph's rectangle overlaps, each with its place, texture
// coordinates and corner flags. 0 or -1 (logged for texture bodies).
int BuildGraphDrawTiles(int graph);
// Makes the textures of the tiles that have none, empty (draw-able ones
// filled with 0, managed ones zeroed); a software body has none. 0, or -1
// (logged but for a missing device) with the textures made so far kept.
int CreateGraphTextures(GRAPHTEX* body);
// Releases the tiles' textures and surfaces (the tiles stay): 0.
int ReleaseGraphTextures(GRAPHTEX* body);
int ReleaseGraphWorkSurfaces(GRAPHTEX* body);
// Around a device re-creation: every body's textures released, then made
// again empty (a body shared by several graphs once). 0.
int ReleaseAllGraphTextures();
int RecreateAllGraphTextures();
// After the display was made again on the other road: every body made for
// the road no longer running made again, empty, as a graph made now would
// have it (a memory image, or tiles whose textures RecreateAllGraphTextures
// makes), a body shared by several graphs once, and each of its graphs'
// views or draw tiles taken from the new body. A graph whose body or draw
// tiles cannot be made is deleted (logged). 0.
int RemakeGraphBodiesForRoad();
// The memory format of a device format code, or null for a code without one.
const PIXFMT* GetD3DFormatImageFormat(int code);
// Cuts one edge of length pixels into power-of-two texture lengths no larger
// than max_size (the device's largest texture): the number of pieces, their
// sizes written to sizes when given (room for length / 8 + 1). single: one
// texture wanted.
int SplitTextureLength(int length, int* sizes, int single, int max_size);
// Registers the caller's flag, set to 0 now and to 1 when the graph is
// deleted: 0, or -1 for a bad handle.
int SetGraphLostFlag(int graph, std::int32_t* flag);

// A new graph viewing (x, y, width, height) of the source, cut to what the
// source has from x and y: its handle, -1, or 0 under the drawing lock.
int DeriveGraph(int x, int y, int width, int height, int source);
// 1 for a live graph, else 0.
int IsGraphHandleValid(int graph);
// The graph's size; -2 and -4 give the screen's. Either pointer may be
// null. 0 or -1.
int QueryGraphSize(int graph, int* width, int* height);
