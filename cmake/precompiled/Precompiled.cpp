// The precompiled headers' own target needs one source; the headers are its product.
