function [model, refusal] = lumblocks_ports(model, name, params, in_rows, in_cols, out_rows, out_cols)
    // Sizes the ports of a lumblocks block as matrices (rows in_rows(i) by
    // in_cols(i), and the same for the outputs) after asking the module
    // what its mdlInitializeSizes declares for the dialog parameters in
    // the list params. refusal is "" on success, otherwise the block's
    // own message (or the engine's, naming the module) and model is left
    // unchanged. The parameters go to the module as lumblocks_value gives
    // them, and are kept so in the model.
    for i = 1:length(params)
        params(i) = lumblocks_value(params(i));
    end
    [refusal, in_widths, out_widths] = lumblocks_sizes(name, params(:));
    if refusal <> "" then
        return
    end
    shapes = list(["input", "output"], list(in_rows, out_rows), list(in_cols, out_cols), list(in_widths, out_widths));
    for side = 1:2
        rows = shapes(2)(side);
        cols = shapes(3)(side);
        widths = shapes(4)(side);
        if size(widths, "*") <> size(rows, "*") then
            refusal = msprintf("%s: the module declares %d %s port(s), the block has %d", name, size(widths, "*"), shapes(1)(side), size(rows, "*"));
            return
        end
        for p = 1:size(rows, "*")
            if rows(p) * cols(p) <> widths(p) then
                refusal = msprintf("%s: %s port %d is %dx%d, the module declares %d element(s)", name, shapes(1)(side), p, rows(p), cols(p), widths(p));
                return
            end
        end
    end
    n_in = size(in_rows, "*");
    n_out = size(out_rows, "*");
    model.in = in_rows(:);
    model.in2 = in_cols(:);
    model.intyp = ones(n_in, 1);
    model.out = out_rows(:);
    model.out2 = out_cols(:);
    model.outtyp = ones(n_out, 1);
    model.opar = lstcat(list(int8(ascii(name))), params);
endfunction
