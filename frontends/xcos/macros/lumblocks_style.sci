function x = lumblocks_style(x, in_labels, out_labels)
    // The block drawn in the style of its name, which the palette
    // registers with the toolbox's own image (as Xcos's own blocks are
    // styled), so that a saved diagram does not hold the place the toolbox
    // was installed in; its ports labelled.
    x.graphics.style = x.gui;
    x.graphics.in_label = in_labels(:);
    x.graphics.out_label = out_labels(:);
endfunction
