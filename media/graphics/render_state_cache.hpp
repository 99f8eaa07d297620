// The render-state cache: the device states last sent, kept so that an
// unchanged setting costs no device call and does not break the batch.
#pragma once

#include <cstdint>

#include "media/core/math.hpp"
#include "platform/platform.hpp"

// Every setter: 0 without a device (unless said), 0 when the value equals
// the cache and the force flag is down; else the pending vertices are drawn,
// the value sent and stored: 0, or -1 when the device refused it.

// Sets the device's default states once graphics start with a device; 0.
int InitDeviceDrawState();
// Forgets the bound shaders, declaration and vertex format, so the next
// setting of each is sent; 0.
int ResetDeviceShaderCache();
// Puts the cached diffuse and specular material sources to a value no
// setter sends, so their first setting reaches the device; 0.
int ResetDeviceMaterialSources();

// LIGHTING; these two send without drawing the pending vertices first.
int SetDeviceLighting(int on);
int ApplyLightEnable(int on);
// 0 point, 1 linear, 2 anisotropic, to every stage in use; -1 for another mode.
int SetDeviceTextureFilter(int mode);
// MAXANISOTROPY of every stage in use; below 1 counts as 1.
int SetDeviceMaxAnisotropy(int n);
// sampler 0..7, or -1 for all eight (sent 7 down to 0); -1 for another sampler.
int SetDeviceAddressU(int mode, int sampler);
int SetDeviceAddressV(int mode, int sampler);
// ZENABLE TRUE only for 1.
int SetDeviceZEnable(int v);
int SetDeviceZWrite(int v);
int SetDeviceZFunc(int v);
int SetDeviceDepthBias(int v);
// 0 NONE, 1 CCW, 2 CW; other values NONE.
int SetDeviceCullMode(int mode);
// 0 FLAT, 1 GOURAUD.
int SetDeviceShadeMode(int gouraud);
int SetDeviceSpecularEnable(int on);
// Vertex colour (v != 0) or the material.
int SetDeviceDiffuseSource(int v);
int SetDeviceSpecularSource(int v);
int SetDeviceFogEnable(int on);
int SetDeviceFogMode(int mode);
int SetDeviceFogColor(std::uint32_t argb);
// FOGSTART and FOGEND, each when it changed; vertex constant 10 follows.
int SetDeviceFogRange(float start, float end);
int SetDeviceFogDensity(float density);
// 0xAARRGGBB.
int SetDeviceAmbient(std::uint32_t argb);
// stage 0..3 or -1 for all four; flag 1: COUNT3 and the matrix, else
// DISABLE. -1 for another stage (the cache holds four).
int SetDeviceTextureTransform(int stage, int flag, const MATRIX44* matrix);
// TEXCOORDINDEX i on stage i where the cache differs.
int ResetTexCoordIndices();
// The viewport: ends an open scene first; -1 without a device or when the
// device refuses it (logged with the device's code).
int SetDeviceViewport(const platform::device::viewport& v);
int SetDeviceViewportRect(int x1, int y1, int x2, int y2);
// The scissor rectangle: ends an open scene first; -1 without a device.
int SetDeviceScissor(const RECT& r);
// The render target, then a viewport of the whole surface; -1 without a device.
int SetDeviceRenderTarget(platform::device::resource surface);
// WORLD, not cached and sent without drawing the pending vertices.
int SetDeviceWorldMatrix(const MATRIX44& m);
// VIEW, with its shader constants.
int SetDeviceViewMatrix(const MATRIX44& m);
// PROJECTION, with its shader constants.
int SetDeviceProjectionMatrix(const MATRIX44& m);
// Light 0..255; -1 for another index.
int SetDeviceLight(int index, const platform::device::light& light);
int EnableDeviceLight(int index, int on);
int SetDeviceMaterial(const platform::device::material& material);
// The vertex format, cached.
int SetDeviceFVF(std::uint32_t fvf);
// The lighting shader constants from the enabled lights and the material; 0.
int UpdateLightingConstants();

// Sends the basic states again (viewport, scissor, stages, filter, Z, cull,
// shade) whatever the cache holds; 0.
int ReapplyBasicDeviceStates();
// The fixed-function stages' defaults, sent whatever the cache holds; 0.
int ResetFixedFunctionStages();
// Every cached state to a device made again; 0.
int ReapplyAllDeviceStates();
