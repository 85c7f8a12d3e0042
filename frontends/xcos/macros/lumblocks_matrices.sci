function [refusal, dims] = lumblocks_matrices(what, widths, dims, module)
    // The matrices [rows cols] of one side's ports (what: "input" or
    // "output") as module declared them, with their widths: a port without
    // a declared matrix is a column. refusal is "" when every matrix holds
    // its port's elements, else the port that does not.
    refusal = "";
    for p = 1:size(widths, "*")
        if dims(p, 1) == 0 & dims(p, 2) == 0 then
            dims(p, :) = [widths(p) 1];
        end
        if dims(p, 1) * dims(p, 2) <> widths(p) then
            refusal = msprintf("%s port %d is %dx%d, the module %s declares %d element(s)", what, p, dims(p, 1), dims(p, 2), module, widths(p));
            return
        end
    end
endfunction
