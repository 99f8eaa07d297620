// Programmable shaders: the shader pack, whether the device runs shaders,
// the vertex declarations and the shader constant sets.
#pragma once

// Decides whether the device runs shaders (both shader versions at 2.0, the
// pack loaded, its two test shaders made), logs the decision and stores
// register 0 of both built-in constant sets; 0.
int SetUpShaders();
// Loads the embedded pack once: 1 when loaded, 0 when it cannot be unpacked,
// allocated or walked (nothing is then held).
int LoadShaderPack();
// The vertex declarations of the shader vertex layouts; 0.
int CreateShaderVertexDeclarations();
// Bind no shader, forget the bound shaders and declaration, release the
// objects of the table; 0.
int ReleaseShaderObjects();
int ReleaseVertexDeclarations();
// Write count registers of the built-in set from first: to the device while
// it runs shaders (after switching it back to the built-in set), always into
// the memory copy. 0, or -1 for registers outside the set or no data.
int SetVertexShaderConstants(int count, int first, const float* data);
int SetPixelShaderConstants(int count, int first, const float* data);
// 0 the built-in set, else the user set: uploads the set chosen when the
// device runs shaders and held the other one; 0.
int SelectShaderConstantSet(int set);
// Recomputes the shader selector numbers from the lighting, lights 0 to 2
// and fog states of the render-state cache; nothing reads them. 0.
int UpdateShaderSelectors();
