// Model handles and model base data: their life cycle around the device,
// and the preparation of their textures. No operation of this system makes
// a model or a base data, so every walk here runs over empty tables.
#pragma once

struct IMGBUF;

// With the device renderer in use, and once: the sine table, the setting and
// empty tables. 0.
int InitModelSystem();
// When initialised: every model and base data deleted, the tables freed. 0.
int TerminateModelSystem();

// Each -1 for a value that names no model (a model handle is kind 13) or no
// base data (0x8000000 | index); else 0.
int DeleteModelHandle(int model);
int DeleteModelBaseData(int base);
int ReleaseModelAttachment(int model, int index);
// frame -1: the model's own list or buffer; which: 0 or 1.
int FreeModelFrameList(int model, int frame);
int FreeModelFrameBuffer(int model, int frame, int which);
int ReleaseModelDeviceObjects(int model);
int ReleaseModelBaseDeviceObjects(int base);
int RebuildModelBaseDeviceObjects(int base);

// Releases the device buffers every model holds, before the device goes; 0.
int ReleaseAllModelDeviceObjects();
// Makes the models' device buffers again after the device was made again; 0.
int RebuildAllModelDeviceObjects();
// Puts the models' textures back into their graphs after a device restore; 0.
int RestoreModelTextures();

// Loads a texture's colour and alpha images from their file bytes (either
// may be null; without colour data the colour image is white at the alpha
// image's size), turns the colour image into a normal map when asked (scale
// at least 0.000001), and scales each image whose side is not a power of two
// to the next power of two, at most half the device's largest texture side.
// 0 with image (and alpha, when alpha data was given) filled, or -1 with
// nothing left (no data, a load or a scaling failure).
int PrepareModelTextureImages(IMGBUF* image, IMGBUF* alpha, const void* data, int size, const void* alpha_data,
                              int alpha_size, int normal_map, float scale);
// Loads the images from file bytes (alpha optional), mirrored with mirror 1,
// into the whole graph: the transfer's result, or -1 when loading fails.
int ReloadGraphFromImageData(const void* data, int size, int graph, const void* alpha_data, int alpha_size, int unused,
                             int mirror);
// Puts the images (alpha may be null) into the whole graph: -1 for a bad
// graph, an image of another size or a failed transfer. With the
// take-from-pixel setting on, the transparent colour is the image's pixel
// (0, 0) for this transfer; with mirror and mirror_again both 1 the images
// go in mirrored and are handed back as they came.
int TransferImagesToGraph(IMGBUF* image, IMGBUF* alpha, int graph, int unused, int mirror, int mirror_again);
