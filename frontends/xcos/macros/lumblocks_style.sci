function x = lumblocks_style(x)
    // The block drawn in the style of its name, which the palette
    // registers with the toolbox's own image (as Xcos's own blocks are
    // styled), so that a saved diagram does not hold the place the toolbox
    // was installed in.
    x.graphics.style = x.gui;
endfunction
