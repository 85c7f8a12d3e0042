function [refusal, in_dims, out_dims] = lumblocks_dims(name, params)
    // The matrix each port of module name carries for the dialog
    // parameters in the list params, one row [rows cols] per port, as the
    // module declares them (its size request, through lumblocks_sizes).
    // refusal is "" on success, otherwise the block's own message (or the
    // engine's, naming the module), or the port whose matrix does not hold
    // the elements the module declares for it.
    [refusal, in_widths, out_widths, in_dims, out_dims] = lumblocks_sizes(name, params(:));
    if refusal <> "" then
        return
    end
    sides = list(list("input", in_widths, in_dims), list("output", out_widths, out_dims));
    for side = 1:2
        [what, widths, dims] = (sides(side)(1), sides(side)(2), sides(side)(3));
        for p = 1:size(widths, "*")
            // A port without a declared matrix is a column.
            if dims(p, 1) == 0 & dims(p, 2) == 0 then
                dims(p, :) = [widths(p) 1];
            end
            if dims(p, 1) * dims(p, 2) <> widths(p) then
                refusal = msprintf("%s: %s port %d is %dx%d, the module declares %d element(s)", name, what, p, dims(p, 1), dims(p, 2), widths(p));
                return
            end
        end
        if side == 1 then
            in_dims = dims;
        else
            out_dims = dims;
        end
    end
endfunction
